#pragma once
// Clips a closed polygon to a rectangle (the part of it inside the rectangle,
// as a polygon again); a polygon wholly outside gives no points.
#include "Strennic/Drawing/GGeoRect.h"

#include <vector>

std::vector<GGeoPoint<float>> Clip(const std::vector<GGeoPoint<float>>& polygon, const GGeoRect<float>& rect);
