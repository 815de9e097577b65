#include "driver/processing/FloatRules.h"

namespace tavrel::processing {

float MultiplyAdd(float a, float b, float c)
{
    return a * b + c;
}

}  // namespace tavrel::processing
