// tessel gallery: contact sheets composed from many renders of one plug-in session.
//
// figures.png: one column per standard figure (Box ... Callout, left to right), one row per style
// (Solid ... Outline Under Fill, top to bottom). effects.png: extrusion, shadow, glow, blur, the five
// gradients, a texture fill and a mask path, left to right and top to bottom.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/caption_font.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "host/png_io.h"

namespace tessel::cli {

namespace {

// ---- constants ------------------------------------------------------------------------------------

constexpr int32_t kGap = 6;                           // pixels between cells and around the sheet
// Background of the whole sheet: the gaps, the caption strips, and any pixel that a cell's frame
// leaves transparent or does not reach.
constexpr std::array<uint8_t, 4> kSheetColor{48, 48, 52, 255};
constexpr std::array<uint8_t, 4> kCellColor{232, 232, 226, 255}; // the layer each figure is drawn on

// This order sets the columns of figures.png. FigureCells nests figures inside styles, so with 12
// columns each style fills exactly one row. Each string is passed as the value of the "Standard
// Figure" control.
const char* const kFigures[] = {"Box", "Round Box", "Ellipse", "Rhomb", "Star", "Wow! Star", "Kaboom! Star",
                                "Heart", "Cloud", "Cloud With Anchor", "Tag", "Callout"};
// One row per entry, top to bottom. Each entry is passed to the "Style" control and becomes the
// cell's second caption line.
const char* const kStyles[] = {"Solid", "Outline", "Outline Over Wide Fill", "Outline Over Fill",
                               "Outline Under Fill"};

// One tile of a sheet: the scene rendered for it and the two caption lines drawn beneath it. All
// cells are built before RenderSheet lays them out in vector order.
struct Cell {
    std::string name;    // first caption line
    std::string detail;  // second caption line
    Scene scene;
    bool textured = false; // "Solid Texture Layer" is the generated texture, handed to the host directly
};

// The strip has 4 pixels above the first line, then kGlyphHeight plus 3 pixels per line.
// RenderSheet draws line one at cell_h + 4 and line two kGlyphHeight + 3 below it, both inside
// this strip.
constexpr int32_t kCaptionHeight = 4 + 2 * (kGlyphHeight + 3); // two caption lines under each cell
constexpr PF_Pixel8 kCaptionColor{255, 220, 220, 210};

// ---- helpers --------------------------------------------------------------------------------------

Scene CellScene(int32_t width, int32_t height, const std::string& folder) {
    // Starts from the default scene and replaces only the input layer, making it a solid width x
    // height layer of kCellColor. "Base layer" is pushed before any Set the callers add.
    Scene scene = DefaultScene();
    scene.source = "gallery";
    scene.folder = folder;
    scene.input_width = width;
    scene.input_height = height;
    scene.input_rgba = kCellColor;
    scene.params.push_back({"Base layer", true, "gallery", {}});
    return scene;
}

// Appends rather than replaces, so a key set twice has two entries in order. The Extrusion cell's
// "Center" is an example, with the later entry last.
void Set(Scene& scene, const std::string& key, Json value) {
    scene.params.push_back({key, std::move(value), "gallery", {}});
}

// Renders every cell and lays them out in `columns` columns on one sheet.
void RenderSheet(Session& session, const std::vector<Cell>& cells, int32_t columns, int32_t cell_w,
                 int32_t cell_h, const std::string& sheet_name, const std::string& path, const host::World& texture,
                 PngCompression compression) {
    // Ceiling division. The 60 figure cells in 12 columns give 5 rows. The 11 effect cells in 4
    // columns give (11 + 3) / 4 = 3 rows, the last holding 3 cells.
    const int32_t rows = (static_cast<int32_t>(cells.size()) + columns - 1) / columns;
    const int32_t slot_h = cell_h + kCaptionHeight;
    // The width is kGap + columns * (cell_w + kGap). For figures that is 6 + 12 * 206 = 2478
    // pixels: one gap left of the first cell and one after each cell.
    host::World sheet = SolidWorld(kGap + columns * (cell_w + kGap), kGap + rows * (slot_h + kGap), kSheetColor, false);
    for (size_t k = 0; k < cells.size(); ++k) {
        std::fprintf(stderr, "gallery: %s %zu/%zu %s%s%s\n", sheet_name.c_str(), k + 1, cells.size(),
                     cells[k].name.c_str(), cells[k].detail.empty() ? "" : ", ", cells[k].detail.c_str());
        // The one session is reused for every cell. Prepare takes this cell's scene; the texture
        // layer is attached only after that, and before Render.
        session.Prepare(cells[k].scene);
        if (cells[k].textured) {
            session.host().SetLayer("Solid Texture Layer", session.host().AddLayer(texture));
        }
        session.Render();
        const host::World& frame = session.host().output();
        // Index k fills rows left to right: k % columns picks the column and k / columns the row.
        // For example, effect cell 5 lands in column 1, row 1.
        const int32_t left = kGap + static_cast<int32_t>(k % size_t(columns)) * (cell_w + kGap);
        const int32_t top = kGap + static_cast<int32_t>(k / size_t(columns)) * (slot_h + kGap);
        DrawCaption(sheet, left + 2, top + cell_h + 4, cells[k].name, kCaptionColor);
        DrawCaption(sheet, left + 2, top + cell_h + 4 + kGlyphHeight + 3, cells[k].detail, kCaptionColor);
        // Copies at most cell_w x cell_h pixels. A larger frame is cropped at the cell's edge; a
        // smaller one leaves the sheet colour around it.
        for (int32_t y = 0; y < frame.height() && y < cell_h; ++y) {
            for (int32_t x = 0; x < frame.width() && x < cell_w; ++x) {
                // The frame is opaque where the layer is; a transparent pixel shows the sheet.
                const PF_Pixel8 p = frame.Get8(x, y);
                const PF_Pixel8 s = sheet.Get8(left + x, top + y);
                // Source-over blend with rounding: red 200 at alpha 128 over sheet red 48 gives
                // (25600 + 6096 + 127) / 255 = 124. The sheet pixel is opaque, so the result is
                // stored with alpha 255 in the first field.
                auto over = [&](uint8_t c, uint8_t b) {
                    return static_cast<uint8_t>((c * p.alpha + b * (255 - p.alpha) + 127) / 255);
                };
                sheet.Set8(left + x, top + y, PF_Pixel8{255, over(p.red, s.red), over(p.green, s.green),
                                                         over(p.blue, s.blue)});
            }
        }
    }
    // The sheet is written once, after every cell has been composed onto it.
    WritePng(path, scene::PngRowsOf(sheet), compression);
    std::fprintf(stderr, "gallery: wrote %s\n", path.c_str());
}

// Style-major order: all 12 figures in "Solid" come first, so each row of the 12-column sheet is
// one style. Every cell shares size, colours and outline. The callout anchor sits near the lower
// right corner of the 200 x 150 cell.
std::vector<Cell> FigureCells(const std::string& folder) {
    std::vector<Cell> cells;
    for (const char* style : kStyles) {
        for (const char* figure : kFigures) {
            Scene scene = CellScene(200, 150, folder);
            Set(scene, "Standard Figure", figure);
            Set(scene, "Style", style);
            Set(scene, "Horizontal Size", 120);
            Set(scene, "Vertical Size", 90);
            Set(scene, "Center", Json::array({95, 70}));
            Set(scene, "Callout Anchor", Json::array({180, 140}));
            Set(scene, "Solid Color", "#3f7fd0");
            Set(scene, "Outline Color", "#1b2a4a");
            Set(scene, "Outline Width", 4);
            Set(scene, "Outline Inner Gap", 2);
            Set(scene, "Outline Inner Line", 1);
            // The figure becomes the name line and the style the detail line; textured stays
            // false.
            cells.push_back({figure, style, std::move(scene)});
        }
    }
    return cells;
}

std::vector<Cell> EffectCells(const std::string& folder) {
    std::vector<Cell> cells;
    // Builds one effect cell with the shared figure settings and returns its scene for the caller
    // to extend. Each block below uses the returned reference only before the next add, because
    // push_back may move the vector's elements.
    auto add = [&](const std::string& name, const std::string& figure, const std::string& detail) -> Scene& {
        Scene scene = CellScene(240, 180, folder);
        Set(scene, "Standard Figure", figure);
        Set(scene, "Style", "Outline Over Fill");
        Set(scene, "Horizontal Size", 140);
        Set(scene, "Vertical Size", 100);
        Set(scene, "Center", Json::array({120, 90}));
        Set(scene, "Solid Color", "#e05a2b");
        Set(scene, "Outline Color", "#402010");
        Set(scene, "Outline Width", 3);
        cells.push_back({name, detail, std::move(scene)});
        return cells.back().scene;
    };
    {
        // This Center is appended after the (120, 90) that add gave, so the scene holds both
        // entries, this one last.
        Scene& s = add("Extrusion", "Round Box", "distance 30");
        Set(s, "Center", Json::array({105, 75}));
        Set(s, "Extrude Distance", 30);
    }
    {
        Scene& s = add("Shadow", "Star", "distance 12, blur 6");
        Set(s, "Shadow Distance", 12);
        Set(s, "Shadow Blurriness", 6);
        Set(s, "Shadow Transparency", 30);
    }
    {
        Scene& s = add("Glow", "Heart", "radius 14");
        Set(s, "Glow Radius", 14);
        Set(s, "Glow Color", "#ffd000");
    }
    {
        Scene& s = add("Blur", "Kaboom! Star", "blurriness 4");
        Set(s, "Blurriness", 4);
    }
    const char* const gradients[] = {"Two Color Linear Gradient", "Three Color Linear Gradient",
                                     "Four Color Linear Gradient", "Three Color Circle Gradient",
                                     "Four Color Circle Gradient"};
    // Five cells with the same ellipse. Each sets the fill to the gradient's name and supplies
    // four colours, the extra ones under the "Unused" labels.
    for (const char* g : gradients) {
        Scene& s = add(g, "Ellipse", "direction 30");
        Set(s, "Solid Fill", g);
        Set(s, "Solid Fill Direction", 30);
        Set(s, "Solid Color", "#e03030");
        Set(s, "Solid Unused Color 2", "#f0d020");
        Set(s, "Solid Unused Color 3", "#30b050");
        Set(s, "Solid Unused Color 4", "#3050d0");
    }
    {
        Scene& s = add("Texture Layer Fill", "Cloud", "generated texture");
        Set(s, "Solid Fill", "Texture Layer Fill");
        // Marks the cell so RenderSheet attaches the generated texture as "Solid Texture Layer"
        // after Prepare.
        cells.back().textured = true;
    }
    {
        Scene& s = add("Mask Path", "Box", "two curved vertices");
        // A leaf-like closed curve: two vertices with tangents (absolute positions).
        s.masks.push_back({{{0.0, {{40, 90, 60, 150, 60, 30}, {200, 90, 180, 30, 180, 150}}, scene::Motion::kHold}}});
        Set(s, "Figure Path", 1);
    }
    // Eleven cells: four single effects, five gradients, the texture fill and the mask path.
    return cells;
}

} // namespace

int RunGallery(const Options& options) {
    // Here -o names a folder, not a file. Without it, the usage error points to `tessel help
    // gallery`.
    if (options.output.empty()) {
        throw UsageError("missing the output folder: -o DIR");
    }
    const std::string dir = options.output;
    // The error_code overloads keep filesystem failures from throwing. A failing exists() reads as
    // missing, and create_directory then reports the failure.
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        // create_directory makes one level only, so -o a/b fails when a is missing.
        if (!std::filesystem::create_directory(dir, ec)) {
            throw InputError("-o \"" + dir + "\": expected a folder that exists or can be created");
        }
    } else if (!std::filesystem::is_directory(dir, ec)) {
        throw InputError("-o \"" + dir + "\": expected a folder, not a file");
    }

    // The texture of the texture fill is made in memory, so the gallery reads no picture files and
    // writes nothing but its two sheets.
    const host::World texture = WorldFromPng(MakeTexture(), false);

    // One plug-in load serves both sheets. The same texture world goes to both calls, though only
    // the texture fill cell attaches it.
    Session session(FindPlugin(options.plugin));
    // The figures use 12 columns of 200 x 150 cells and the effects 4 columns of 240 x 180. These
    // must match the sizes FigureCells and EffectCells give CellScene, or frames are cropped or
    // left short.
    RenderSheet(session, FigureCells(dir), 12, 200, 150, "figures", dir + "/figures.png", texture, options.png_compression);
    RenderSheet(session, EffectCells(dir), 4, 240, 180, "effects", dir + "/effects.png", texture, options.png_compression);
    return 0;
}

} // namespace tessel::cli
