#pragma once
// The light on a shaded plane: where it comes from (azimuth and elevation in
// degrees), how tight its highlight is (width), how strong the highlight is
// (brilliance) and how much light every point gets anyway (ambient, 0 … 1).
struct GImgLight {
    float azimuth = 135.0f;
    float elevation = 45.0f;
    float width = 64.0f;
    float brilliance = 1.0f;
    float ambient = 0.2f;

    GImgLight() = default;
    GImgLight(float az, float el, float w, float brill, float amb)
        : azimuth(az)
        , elevation(el)
        , width(w)
        , brilliance(brill)
        , ambient(amb)
    {
    }
};
