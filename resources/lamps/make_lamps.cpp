// Draws the twelve indicator-lamp pictures: 15 x 15 pixels, 16-colour palette, uncompressed
// BMP, one file per resource name (LEDREDON.bmp, LEDREDOFF.bmp, ...).
//
//   make_lamps <output folder>
//
// Each picture is rendered in full colour with 4 x 4 supersampling and then reduced to its
// own 16-colour palette. Palette entry 0 is the panel grey around the lamp; the bottom-left
// pixel always has it, so the lamp control treats it as the transparent colour. No pixel
// of the lamp itself may take that entry, or it would show a hole.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Size = 15;
constexpr int Samples = 4;
constexpr int PaletteSize = 16;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Rgb operator*(Rgb a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
Rgb mix(Rgb a, Rgb b, double t) {
    return a * (1 - t) + b * t;
}
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double dist2(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}
Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Light falls from the upper left, as on every control of a classic grey panel.
const Rgb Panel = rgb(192, 192, 192);
const Rgb White = rgb(255, 255, 255);

// One sample of a picture: its colour and whether it belongs to the lamp (not the panel).
struct Sample {
    Rgb colour;
    bool covered = false;
};

// A sample point in pixel units, (0, 0) at the top-left corner of the picture.
using Shader = Sample (*)(double x, double y, Rgb hue, bool on);

// Round lamp: a dark bezel ring with a lit edge at the upper left, a domed lens inside.
Sample roundLamp(double x, double y, Rgb hue, bool on) {
    const double cx = 7.5, cy = 7.5;
    const double dx = x - cx, dy = y - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double outer = 7.4, lens = 5.4;
    if (r > outer) return {Panel, false};
    const double towardsLight = (-dx - dy) / (r + 1e-9) / std::sqrt(2.0); // -1 .. 1
    if (r > lens) {
        const double shade = 0.30 + 0.28 * towardsLight;
        return {rgb(128, 128, 128) * (shade / 0.5), true};
    }
    // Height of the dome lens at this point, and the distance from a highlight spot.
    const double t = r / lens;
    const double hx = x - (cx - 1.9), hy = y - (cy - 1.9);
    const double spot = std::exp(-(hx * hx + hy * hy) / 2.2);
    Rgb c;
    if (on) {
        // Lit: a hot, pale centre fading to the full hue and a little darker at the rim.
        const Rgb hot = mix(hue, White, 0.55);
        c = mix(hot, hue, clamp01(t * 1.25));
        c = mix(c, hue * 0.72, clamp01((t - 0.8) / 0.2));
        c = mix(c, White, 0.75 * spot);
    } else {
        // Unlit: dark tinted glass that only reflects the panel light.
        const Rgb dark = hue * 0.30 + rgb(20, 20, 20);
        c = mix(dark, dark * 0.65, clamp01(t));
        c = mix(c, rgb(225, 225, 225), 0.55 * spot);
    }
    return {c, true};
}

// Light bulb: a round glass head over a threaded base.
Sample bulb(double x, double y, Rgb hue, bool on) {
    const double cx = 7.5, cy = 5.6, radius = 5.3;
    const double dx = x - cx, dy = y - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    const bool inNeck = y >= 8.5 && y < 11.0 && std::abs(x - cx) < 3.2 - (y - 8.5) * 0.3;
    const bool inBase = y >= 11.0 && y < 14.6 && std::abs(x - cx) < 2.6;
    if (inBase) {
        // Thread ridges every 1.2 px, the lowest part a dark contact.
        if (y > 13.6) return {rgb(60, 60, 60), true};
        const double ridge = std::fmod(y - 11.0, 1.2) < 0.6 ? 1.0 : 0.72;
        const double side = 1.0 - std::abs(x - cx + 0.8) / 3.4;
        return {rgb(150, 150, 155) * (ridge * (0.6 + 0.5 * side)), true};
    }
    if (r > radius && !inNeck) return {Panel, false};
    const double t = clamp01(r / radius);
    const double hx = x - (cx - 1.8), hy = y - (cy - 1.8);
    const double spot = std::exp(-(hx * hx + hy * hy) / 2.0);
    // The filament: a short horizontal coil across the middle of the glass.
    const bool filament = std::abs(y - (cy + 0.6)) < 0.55 && std::abs(x - cx) < 2.0;
    Rgb c;
    if (on) {
        c = mix(White, hue, clamp01(t * 1.1));
        c = mix(c, hue * 0.8, clamp01((t - 0.85) / 0.15));
        if (filament) c = White;
    } else {
        c = mix(rgb(232, 232, 228), rgb(150, 150, 150), clamp01(t * t));
        if (filament) c = rgb(70, 60, 50);
        c = mix(c, White, 0.6 * spot);
    }
    if (inNeck && r > radius) c = on ? hue * 0.85 : rgb(170, 170, 168);
    return {c, true};
}

struct Picture {
    std::array<Rgb, Size * Size> colour;
    std::array<bool, Size * Size> lamp; // false: panel, painted with palette entry 0
};

Picture render(Shader shade, Rgb hue, bool on) {
    Picture p;
    for (int py = 0; py < Size; ++py)
        for (int px = 0; px < Size; ++px) {
            Rgb sum;
            int covered = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    const Sample s =
                        shade(px + (sx + 0.5) / Samples, py + (sy + 0.5) / Samples, hue, on);
                    sum = sum + s.colour;
                    covered += s.covered;
                }
            const int i = py * Size + px;
            p.colour[i] = sum * (1.0 / (Samples * Samples));
            // A pixel less than a quarter covered is left to the panel: it then shows the parent.
            p.lamp[i] = covered * 4 >= Samples * Samples;
        }
    return p;
}

// Chooses 15 colours for the lamp pixels (k-means from evenly spread seeds; deterministic).
std::vector<Rgb> choosePalette(const Picture& p) {
    std::vector<Rgb> pixels;
    for (int i = 0; i < Size * Size; ++i)
        if (p.lamp[i]) pixels.push_back(p.colour[i]);
    std::sort(pixels.begin(), pixels.end(),
              [](Rgb a, Rgb b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
    const std::size_t k = PaletteSize - 1;
    std::vector<Rgb> centres;
    for (std::size_t j = 0; j < k && !pixels.empty(); ++j)
        centres.push_back(pixels[(j * (pixels.size() - 1)) / (k - 1)]);
    for (int round = 0; round < 30; ++round) {
        std::vector<Rgb> sums(centres.size());
        std::vector<int> counts(centres.size());
        for (const Rgb& c : pixels) {
            std::size_t best = 0;
            for (std::size_t j = 1; j < centres.size(); ++j)
                if (dist2(c, centres[j]) < dist2(c, centres[best])) best = j;
            sums[best] = sums[best] + c;
            ++counts[best];
        }
        for (std::size_t j = 0; j < centres.size(); ++j)
            if (counts[j] > 0) centres[j] = sums[j] * (1.0 / counts[j]);
    }
    return centres;
}

std::uint8_t byte(double v) {
    return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255));
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<std::uint8_t> encodeBmp(const Picture& p) {
    std::vector<Rgb> palette{Panel};
    for (const Rgb& c : choosePalette(p))
        palette.push_back(c);
    palette.resize(PaletteSize, Panel);
    const auto panelBytes = std::array{byte(Panel.r), byte(Panel.g), byte(Panel.b)};
    // A lamp colour equal to the panel grey would be transparent: nudge it by one step.
    for (std::size_t j = 1; j < palette.size(); ++j)
        if (std::array{byte(palette[j].r), byte(palette[j].g), byte(palette[j].b)} == panelBytes)
            palette[j].b += 1.0 / 255;

    constexpr unsigned rowBytes = ((Size * 4 + 31) / 32) * 4;
    constexpr unsigned pixelOffset = 14 + 40 + PaletteSize * 4;
    constexpr unsigned fileSize = pixelOffset + rowBytes * Size;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, fileSize);
    put32(out, 0);
    put32(out, pixelOffset);
    put32(out, 40);   // BITMAPINFOHEADER
    put32(out, Size); // width
    put32(out, Size); // height, positive: rows bottom-up
    put16(out, 1);    // planes
    put16(out, 4);    // bits per pixel
    put32(out, 0);    // BI_RGB, uncompressed
    put32(out, rowBytes * Size);
    put32(out, 3780); // 96 dpi in pixels per metre
    put32(out, 3780);
    put32(out, PaletteSize);
    put32(out, 0);
    for (const Rgb& c : palette) {
        out.push_back(byte(c.b));
        out.push_back(byte(c.g));
        out.push_back(byte(c.r));
        out.push_back(0);
    }
    for (int py = Size - 1; py >= 0; --py) {
        std::vector<std::uint8_t> row(rowBytes, 0);
        for (int px = 0; px < Size; ++px) {
            const int i = py * Size + px;
            std::size_t best = 0;
            if (p.lamp[i]) {
                best = 1;
                for (std::size_t j = 2; j < palette.size(); ++j)
                    if (dist2(p.colour[i], palette[j]) < dist2(p.colour[i], palette[best]))
                        best = j;
            }
            row[px / 2] |= static_cast<std::uint8_t>(px % 2 == 0 ? best << 4 : best);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

struct Lamp {
    const char* name;
    Shader shade;
    Rgb hue;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const Lamp lamps[] = {
        {"RED", roundLamp, rgb(235, 30, 25)},     {"GREEN", roundLamp, rgb(40, 215, 50)},
        {"BLUE", roundLamp, rgb(40, 100, 255)},   {"YELLOW", roundLamp, rgb(255, 215, 0)},
        {"PURPLE", roundLamp, rgb(185, 50, 235)}, {"BULB", bulb, rgb(255, 200, 60)},
    };
    for (const Lamp& lamp : lamps)
        for (bool on : {true, false}) {
            const std::string path = folder + "/LED" + lamp.name + (on ? "ON" : "OFF") + ".bmp";
            const std::vector<std::uint8_t> bytes = encodeBmp(render(lamp.shade, lamp.hue, on));
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            if (!file) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    return 0;
}
