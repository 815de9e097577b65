// a * b + c, compiled twice for a processor with fused multiply-add: once
// with the project's flags as they stand (FmaProbeProject) and once with
// contraction allowed (FmaProbeContracted), which shows that this compiler
// and target would fuse the expression if the flags let it.
#include <cstdint>

#ifndef FMA_PROBE_NAME
#error "FMA_PROBE_NAME names the probe"
#endif

float FMA_PROBE_NAME(float a, float b, float c) { return a * b + c; }
