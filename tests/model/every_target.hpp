#pragma once

// The Highway targets this machine runs, and a scope that forces one: the
// batch kernels' tests run under each in turn.

#include <hwy/targets.h>

#include <cstdint>
#include <vector>

namespace Rodtherm::Testing {

// Every target this machine runs, one bit each.
inline std::vector<std::int64_t> runnableTargets()
{
    std::vector<std::int64_t> targets;
    const std::int64_t supported = hwy::SupportedTargets();
    for (std::int64_t bit = 1; bit != 0 && bit <= HWY_SCALAR; bit <<= 1) {
        if ((supported & bit) != 0 && (HWY_TARGETS & bit) != 0)
            targets.push_back(bit);
    }
    return targets;
}

// For its scope, dispatch chooses target; then the default again.
class EveryTarget
{
public:
    explicit EveryTarget(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }
    ~EveryTarget() { hwy::SetSupportedTargetsForTest(0); }
    EveryTarget(const EveryTarget &) = delete;
    EveryTarget &operator=(const EveryTarget &) = delete;
};

} // namespace Rodtherm::Testing
