/*
 * Opens a GL context before planning, because the plan depends on a renderer name that only a
 * current context can give. One path keeps its scene renderer for the run; the other turns plan,
 * refusal or failure into a line of text.
 */
#include "frame_renderer.h"

#include "graphics_context.h"
#include "machine_reading.h"

Problem openFrameRenderer(FrameRenderer& renderer, PlanNeeds needs)
{
    if (Problem problem = openSceneRenderer(renderer.scene, needs.size)) return problem;
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null on an error, which std::string's constructor must not be given.
    renderer.name = name ? name : "";
    needs.softwareRenderer = isSoftwareRenderer(name);
    renderer.plan = planRun(readMachine(), needs);
    return planRefusal(renderer.plan, needs);
}

std::string planVersionLine(PlanNeeds needs)
{
    GraphicsContext context;
    if (Problem problem = openGraphicsContext(context, FrameSize{64, 64})) return "plan: " + problem.what + "\n";
    needs.softwareRenderer = isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const RunPlan plan = planRun(readMachine(), needs);
    if (Problem refusal = planRefusal(plan, needs)) return "plan: refused: " + refusal.what + "\n";
    return "plan: " + planText(plan, needs) + "\n";
}
