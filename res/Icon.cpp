// Icon 128: an aircraft over a globe, in the 16 colours of the classic palette, at 256, 48, 32 and
// 16 pixels square (Windows picks one for each place it shows the icon: Explorer's large views,
// the task bar, the title bar). The images are drawn once, from shapes, when first asked for.
#include "res/Resource.h"

#include "platform/window/DialogTemplate.h"

#include <array>
#include <cmath>

namespace {

// The 16-colour palette, 0xRRGGBB.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr std::uint8_t kClear = 16;
constexpr std::uint8_t kOcean = 4;
constexpr std::uint8_t kOceanLight = 12;
constexpr std::uint8_t kLand = 2;
constexpr std::uint8_t kLandLight = 10;
constexpr std::uint8_t kOutline = 0;
constexpr std::uint8_t kAircraft = 15;
constexpr std::uint8_t kAircraftEdge = 8;

// Whether (u, v), both in [0, 1) across the icon, lies on the aircraft: a top view, nose up,
// with a fuselage, swept wings and a tailplane, standing over the right half of the globe.
bool OnAircraft(double u, double v)
{
    const double along = 0.36 - v;    // toward the nose
    const double across = u - 0.625;  // toward the right wing; on a pixel edge at both sizes
    const double a = std::fabs(across);
    const bool fuselage = a < 0.04 && along > -0.30 && along < 0.30 - a * 1.5;
    const double wingLead = 0.06 - 0.35 * a;  // the wing tips sweep back
    const bool wings = along < wingLead && along > wingLead - 0.10 && a < 0.30;
    const double tailLead = -0.21 - 0.3 * a;
    const bool tail = along < tailLead && along > tailLead - 0.07 && a < 0.13;
    return fuselage || wings || tail;
}

std::uint8_t GlobePixel(double u, double v)
{
    double dx = u - 0.44, dy = v - 0.56;
    double r = std::sqrt(dx * dx + dy * dy);
    if (r > 0.42)
        return kClear;
    if (r > 0.385)
        return kOutline;
    // Continents from a few smooth waves; the lit side upper left is lighter.
    double land = std::sin(dx * 14.0 + 1.0) * std::cos(dy * 11.0 - 0.5) + 0.45 * std::sin((dx + dy) * 19.0);
    bool lit = dx + dy < -0.05;
    if (land > 0.35)
        return lit ? kLandLight : kLand;
    return lit ? kOceanLight : kOcean;
}

template <int N>
std::array<std::uint8_t, N * N> Draw()
{
    std::array<std::uint8_t, N * N> pixels{};
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            double u = (col + 0.5) / N, v = (row + 0.5) / N;
            std::uint8_t pixel = GlobePixel(u, v);
            if (OnAircraft(u, v)) {
                pixel = kAircraft;
            } else {
                double step = 1.0 / N;
                bool edge = OnAircraft(u + step, v) || OnAircraft(u - step, v) || OnAircraft(u, v + step) ||
                            OnAircraft(u, v - step);
                if (edge)
                    pixel = kAircraftEdge;
            }
            pixels[static_cast<std::size_t>(row * N + col)] = pixel;
        }
    }
    return pixels;
}

const IconResource& AppIcon()
{
    static const std::array<std::uint8_t, 256 * 256> s_huge = Draw<256>();
    static const std::array<std::uint8_t, 48 * 48> s_extraLarge = Draw<48>();
    static const std::array<std::uint8_t, 32 * 32> s_large = Draw<32>();
    static const std::array<std::uint8_t, 16 * 16> s_small = Draw<16>();
    static const IconImage s_images[] = {
        {256, 256, s_huge.data()},
        {48, 48, s_extraLarge.data()},
        {32, 32, s_large.data()},
        {16, 16, s_small.data()},
    };
    static const IconResource s_icon{IDI_APPICON, kPalette, s_images};
    return s_icon;
}

}  // namespace

const IconResource* FindIconResource(UINT id)
{
    return id == IDI_APPICON ? &AppIcon() : nullptr;
}
