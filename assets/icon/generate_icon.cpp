// Draws the program's icon with cairo at build time: hicolor PNGs of every size and the raw RGBA
// image that the shell context embeds. Usage: generate_icon <output folder>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Each size gives one PNG; render writes the .rgba file only for the size equal to embedded_size,
// so that size must stay in this list.
constexpr int png_sizes[] = {16, 24, 32, 48, 64, 96, 128, 192, 256};
constexpr int embedded_size = 192;

// The corners go top right, bottom right, bottom left, then top left; the new sub-path keeps any
// earlier current point from being joined to the shape by a line.
void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void set_brand_gradient(cairo_t* cr) {
    // The pattern is set after draw's scale, so its unit diagonal spans the whole icon: the first
    // stop is at the top left and the second at the bottom right.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 1, 1);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.05, 0.60, 0.62);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.16, 0.22, 0.58);
    cairo_set_source(cr, gradient);
    cairo_pattern_destroy(gradient);
}

// The picture, in a unit square: a window with a title bar and a "T" on a gradient tile.
void draw(cairo_t* cr, int size) {
    // Everything below is in fractions of the side: at size 16 the 0.04 margin is 0.64 pixels.
    cairo_scale(cr, size, size);

    rounded_rectangle(cr, 0.04, 0.04, 0.92, 0.92, 0.2);
    set_brand_gradient(cr);
    cairo_fill(cr);

    rounded_rectangle(cr, 0.17, 0.22, 0.66, 0.56, 0.07);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);

    // The white fill replaced the source, so the gradient is set again for the dots, the divider
    // and the letter.
    set_brand_gradient(cr);
    // Each circle is filled on its own, because cairo_arc joins a path's current point to the
    // start of the arc with a line.
    for (const double x : {0.25, 0.32, 0.39}) {
        cairo_arc(cr, x, 0.30, 0.024, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_rectangle(cr, 0.17, 0.37, 0.66, 0.018);
    cairo_fill(cr);

    cairo_rectangle(cr, 0.35, 0.45, 0.30, 0.07);
    cairo_rectangle(cr, 0.465, 0.45, 0.07, 0.25);
    cairo_fill(cr);
}

// Cairo keeps premultiplied native-endian ARGB words; the shell wants straight RGBA bytes.
bool write_rgba(cairo_surface_t* surface, const std::string& path) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::string rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart and may be padded, while the output packs them with no gaps:
        // 192 square gives 147456 bytes. Reading whole words makes the shifts below independent of
        // byte order.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = row[x];
            const unsigned alpha = argb >> 24;
            const auto straight = [alpha](unsigned channel) {
                // Undoes premultiplication with rounding to nearest: alpha 128 and a stored 64
                // give (64 * 255 + 64) / 128 = 128. Fully transparent pixels become all zero.
                return static_cast<char>(alpha == 0 ? 0 : (channel * 255 + alpha / 2) / alpha);
            };
            rgba += straight((argb >> 16) & 0xFF);
            rgba += straight((argb >> 8) & 0xFF);
            rgba += straight(argb & 0xFF);
            rgba += static_cast<char>(alpha);
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(rgba.data(), static_cast<std::streamsize>(rgba.size()));
    // Returns false if the file did not open or any write failed.
    return static_cast<bool>(out.flush());
}

bool render(int size, const std::string& folder) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw(cr, size);
    cairo_destroy(cr);
    // Pending drawing is finished before the PNG writer and write_rgba read the pixels.
    cairo_surface_flush(surface);

    const std::string stem = folder + "/tolvex-" + std::to_string(size);
    bool ok = cairo_surface_write_to_png(surface, (stem + ".png").c_str()) == CAIRO_STATUS_SUCCESS;
    if (ok && size == embedded_size) {
        ok = write_rgba(surface, stem + ".rgba");
    }
    cairo_surface_destroy(surface);
    if (!ok) {
        std::fprintf(stderr, "generate_icon: cannot write %s\n", stem.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_icon <output folder>\n");
        return 2;
    }
    // The first failing size ends the run with status 1; files already written stay, and later
    // sizes are not drawn.
    for (const int size : png_sizes) {
        if (!render(size, argv[1])) {
            return 1;
        }
    }
    return 0;
}
