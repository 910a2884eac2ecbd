#include "silent_program.h"

#include <cmath>

#include "unit_table.h"

namespace {

void insertZeroBlock(Instruction& ins, BlockRun& r)
{
    int depth = ins.insertZero.depth;
    double* fresh = r.push();
    // Move the `depth` top values up by one and put the zero beneath them.
    for (int k = 0; k < depth; ++k) {
        double* to = r.stack[r.depth - 1 - k];
        const double* from = r.stack[r.depth - 2 - k];
        for (int n = 0; n < r.length; ++n) to[n] = from[n];
    }
    double* zero = depth == 0 ? fresh : r.stack[r.depth - 1 - depth];
    for (int n = 0; n < r.length; ++n) zero[n] = 0.0;
}

// The stack as the silent run sees it: each entry a known zero that is not
// on the real stack (virtual) or a value that is.
struct AbstractStack {
    bool isVirtual[SIGNAL_STACK_SIZE * 2];
    int depth = 0;
    Instruction* out;
    int count = 0;

    bool& at(int fromTop) { return isVirtual[depth - 1 - fromTop]; }
    void push(bool virtualZero) { isVirtual[depth++] = virtualZero; }
    void pop(int n) { depth -= n; }

    bool allVirtual(int n)
    {
        for (int k = 0; k < n; ++k)
            if (!at(k)) return false;
        return true;
    }

    // Puts the zero at `fromTop` on the real stack, beneath the real values above it.
    void materialize(int fromTop)
    {
        if (!at(fromTop)) return;
        int realAbove = 0;
        for (int k = 0; k < fromTop; ++k)
            if (!at(k)) ++realAbove;
        Instruction& ins = out[count++];
        ins = Instruction{};
        ins.block = insertZeroBlock;
        ins.insertZero.depth = realAbove;
        at(fromTop) = false;
    }

    void materializeTop(int n)
    {
        for (int k = n - 1; k >= 0; --k) materialize(k);
    }

    // The silent program's units read their slots as they stand: the Stores
    // that would write them are not in it.
    void emit(const Instruction& ins)
    {
        out[count] = ins;
        out[count].trackCount = 0;
        ++count;
    }

    // Runs the unit on its n operands, made real, leaving `results` real values.
    void runOnReal(const Instruction& ins, int operands, int results)
    {
        materializeTop(operands);
        emit(ins);
        pop(operands);
        for (int k = 0; k < results; ++k) push(false);
    }
};

void silentStackOp(AbstractStack& st, const Instruction& ins)
{
    switch (ins.stackOp.code) {
    case STACK_DROP:
        if (!st.at(0)) st.emit(ins);
        st.pop(1);
        return;
    case STACK_DUP:
        if (st.at(0)) st.push(true);
        else st.runOnReal(ins, 1, 2);
        return;
    case STACK_SWAP:
        if (st.at(0) != st.at(1)) {
            // One zero that is not on the real stack: only the view changes.
            std::swap(st.at(0), st.at(1));
        } else if (!st.at(0)) {
            st.emit(ins);
        }
        return;
    case STACK_ADD:
        // A value plus a virtual zero is the value, where the real stack
        // already has it.
        if (st.at(0) || st.at(1)) {
            bool bothZero = st.at(0) && st.at(1);
            st.pop(2);
            st.push(bothZero);
        } else {
            st.runOnReal(ins, 2, 1);
        }
        return;
    case STACK_ADD_KEEP:
        if (st.allVirtual(2)) return;
        if (st.at(0) && !st.at(1)) break;          // the top becomes a copy: run it
        if (!st.at(0) && st.at(1)) return;         // the top plus zero: unchanged
        break;
    case STACK_MUL:
        if (st.allVirtual(2)) {
            st.pop(1);
            return;
        }
        st.runOnReal(ins, 2, 1);
        return;
    case STACK_MUL_KEEP:
        if (st.allVirtual(2)) return;
        break;
    case STACK_PUSH_NOTE:
        st.push(true);                              // a silent voice's note is 0
        return;
    default:                                        // pair sums and products
        if (st.allVirtual(4)) {
            st.pop(2);
            return;
        }
        st.runOnReal(ins, 4, 2);
        return;
    }
    st.runOnReal(ins, 2, 2);                        // add or multiply, keeping the value beneath
}

}  // namespace

bool buildSilentProgram(const Instruction* full, Instruction* out)
{
    AbstractStack st;
    st.out = out;
    bool outputDropped = false;
    bool outputRun = false;
    for (const Instruction* ins = full; ins->block; ++ins) {
        switch (ins->opcode) {
        case OP_ENVELOPE:
        case OP_OSCILLATOR:
            st.push(true);
            break;
        case OP_FILTER:
        case OP_DISTORTION:
            break;
        case OP_STACK_OP:
            silentStackOp(st, *ins);
            break;
        case OP_STORE:
            if (!st.at(0)) return false;            // would store a value that changes
            if (ins->store.word & STORE_POP) st.pop(1);
            break;
        case OP_PAN:
            if (st.at(0)) {
                st.pop(1);
                st.push(true);
                st.push(true);
            } else {
                st.runOnReal(*ins, 1, 2);
            }
            break;
        case OP_OUTPUT:
            if (st.allVirtual(2)) {
                st.pop(2);                          // writes the zeros the first silent run wrote
                outputDropped = true;
            } else {
                st.runOnReal(*ins, 2, 0);
                outputRun = true;
            }
            break;
        case OP_DELAY:
            st.runOnReal(*ins, 1, 1);
            break;
        case OP_LOAD:
            st.runOnReal(*ins, 0, 1);
            break;
        case OP_ACCUMULATE:
            st.runOnReal(*ins, 0, 2);
            break;
        default:
            return false;
        }
    }
    if (outputDropped && outputRun) return false;   // a dropped Output would overwrite a run one
    st.materializeTop(st.depth);                    // whatever the chain leaves behind
    out[st.count] = Instruction{};
    return true;
}

bool workspaceSlotsFinite(const Voice& voice)
{
    for (const UnitWorkspace& ws : voice.workspaces)
        for (float v : ws.slot)
            if (!std::isfinite(v)) return false;
    return true;
}
