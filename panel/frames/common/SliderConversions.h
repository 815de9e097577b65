#pragma once

// The conversions between a driver setting and a slider position that every
// settings frame uses. They compute in single precision, as the driver does,
// so that a position maps back to the same hundredths the user sees: in
// double precision 0.7 would give 69 and 0.29 would give 28.

namespace tavrel {

// outMin + (x - inMin) * f, with f = (outMax - outMin) / (inMax - inMin)
// rounded to a float first; outMin when the input range is narrower than 0.01.
float Scale(float x, float inMin, float inMax, float outMin, float outMax);

// The largest integer not above x. Values come from shared memory: NaN and
// values below the int range give INT_MIN, values above it INT_MAX, so a
// slider then shows its nearer end.
int FloorToInt(float x);

// The centre of a slider's step: position + 0.5.
float SliderValue(int position);

// A variable's value as a slider position: FloorToInt(Scale(...)), the
// scaled value stored as a float first.
int ScaleToPosition(float x, float inMin, float inMax, float outMin, float outMax);

}  // namespace tavrel
