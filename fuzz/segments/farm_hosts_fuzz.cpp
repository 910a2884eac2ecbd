// The farm's plan of its hosts, as a segment on any host reads it from the
// shared folder: read, and where it reads, written and read back to the
// same hosts.
#include <string>
#include <vector>

#include "farm_hosts.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::vector<FarmHost> hosts;
    if (parseFarmHosts(std::string(reinterpret_cast<const char*>(data), size), hosts)) return 0;
    const std::string text = farmHostsText(hosts);
    std::vector<FarmHost> again;
    FUZZ_CHECK(!parseFarmHosts(text, again));
    FUZZ_CHECK(again.size() == hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
        FUZZ_CHECK(hosts[i].slots >= 1 && hosts[i].workers >= 1 && hosts[i].threads >= 1);
        FUZZ_CHECK(again[i].slots == hosts[i].slots && again[i].workers == hosts[i].workers &&
                   again[i].threads == hosts[i].threads && again[i].login == hosts[i].login);
    }
    FUZZ_CHECK(farmHostsText(again) == text);
    return 0;
}
