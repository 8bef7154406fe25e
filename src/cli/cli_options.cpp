/*
 * Turns the argument vector into one checked Options value, or into an exit status when there is
 * nothing to run. ParseCommandLine lets CLI11 fill Options and a few local strings, converts those
 * locals, then passes the result to Validate, which settles defaults that depend on several
 * options and refuses combinations. OutputsOf maps a picture to its output paths; Validate calls
 * it to find collisions at parse time, and it reads DefaultSvg, so Validate must set that flag
 * first. Problems found here are thrown as UsageError and, like CLI11's parse errors, end as one
 * line on standard error with the usage status.
 */
#include "cli/cli_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "cli/output_file.h"
#include "skeleton/pipeline.h"

namespace Cli {

namespace {

// The largest zoom factor: a picture of 500 pixels is then shown at 32000.
constexpr double kMaxZoom = 64.0;

const char* const kDescription =
    "skeleton: computes the skeleton (medial axis) of the figures in binary pictures.\n"
    "For each IMAGE: tracing, then the internal (or --external) skeleton, then pruning when\n"
    "--prune is given, then the outputs. Dark pixels are figure: the black ones of a one-bit\n"
    "picture, those with a gray level below --threshold in other pictures (--invert swaps).\n"
    "Without an output option (or --stats) each picture's drawing goes to NAME.svg beside it\n"
    "(standard output for standard input) and the file written is named on standard error.";

const char* const kFooter =
    "Coordinates: the JSON and GeoJSON documents use picture pixels with X to the right and\n"
    "Y upwards from the bottom row, one unit a pixel; the CSV branch table gives (row, column)\n"
    "of the picture, pixel centres on whole numbers; the SVG uses picture pixels\n"
    "with Y downwards, the picture covering 0 0 to WIDTH HEIGHT, each figure point at the centre\n"
    "of its pixel.\n"
    "Several pictures: give --out-dir; each output is named after the whole picture file name\n"
    "(DIR/blob.png.svg), or after --name-template, followed by the output option's value:\n"
    "  skeleton --out-dir out --json .json --svg -skeleton.svg *.png\n"
    "Exit status: 0 success, 1 when a picture could not be processed (the others still are),\n"
    "2 usage error.";

// Carries the complaints that CLI11's own checks cannot make. The type is local to this
// translation unit, so it has to be caught in ParseCommandLine; no caller outside could name it.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the text is folded, so the suffix must already be lower case, as the results of Extension
// are: "A.SVG" ends with ".svg". The length is tested first because the subtraction in the substr
// call would wrap around for a text shorter than the suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           Lower(text.substr(text.size() - suffix.size())) == suffix;
}

// The formats that -o can recognise; one left out here would be refused as unknown. Their order
// does not matter, since no extension is the tail of another: "x.geojson" ends in "ojson", not in
// ".json".
constexpr Format kFormats[] = {Format::Svg, Format::Png, Format::Json, Format::Csv,
                               Format::GeoJson};

std::optional<Format> FormatOfName(const std::string& name) {
    for (const Format format : kFormats) {
        if (EndsWith(name, Extension(format))) {
            return format;
        }
    }
    return std::nullopt;
}

DrawEt::ViewSwitches ParseView(const std::vector<std::string>& layers) {
    // Starting with all layers off makes the list replace the default layers instead of adding to
    // them. "none" switches nothing on, so "none,circles" still draws the circles.
    DrawEt::ViewSwitches view{false, false, false};
    for (const std::string& layer : layers) {
        if (layer == "polyline") {
            view.ShowPolyline = true;
        } else if (layer == "skeleton") {
            view.ShowSkeleton = true;
        } else if (layer == "circles") {
            view.ShowCircles = true;
        } else if (layer != "none") {
            throw UsageError("--view: unknown layer '" + layer +
                             "' (polyline, skeleton, circles or none)");
        }
    }
    return view;
}

void ParseThreshold(const std::string& value, Options& options) {
    if (Lower(value) == "otsu") {
        options.Otsu = true;
        return;
    }
    std::size_t used = 0;
    int level = -1;
    try {
        level = std::stoi(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must have been consumed: "12.5" stops after 2 of its 4 characters and is
    // refused, though std::stoi returned 12. Text that is no number, or is too large for int,
    // arrives here with used at 0.
    if (used != value.size() || level < Pipeline::Settings::kGrayMin ||
        level > Pipeline::Settings::kGrayMax) {
        throw UsageError("--threshold: '" + value + "' is neither a gray level 0 to 256 nor otsu");
    }
    options.Threshold = level;
}

std::int64_t HalfTheMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1; the budget is then a fixed 4 GiB.
    if (pages <= 0 || pageSize <= 0) return std::int64_t{4} << 30;
    // The page count is widened before the product, so the multiplication is done in 64 bits even
    // where long has 32. With 4194304 pages of 4096 bytes (16 GiB) the result is 8 GiB.
    return static_cast<std::int64_t>(pages) * pageSize / 2;
}

// Device and inode of an existing regular file, to tell when two names are one file.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link and its target give the same pair, as do two hard
    // links. A path that does not exist yet, the usual case for an output, gives no identity and
    // so matches nothing.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return std::make_pair(status.st_dev, status.st_ino);
}

// A FIFO or a device (/dev/null, /dev/stdout) takes any number of outputs.
bool IsStream(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

// What the options cannot express together, checked once they are all read.
void Validate(Options& options) {
    // Written so that NaN fails too.
    if (!(options.Zoom > 0.0 && options.Zoom <= kMaxZoom)) {
        char zoom[32];
        // %g prints the number briefly, 0 as "0", where std::to_string would write "0.000000".
        std::snprintf(zoom, sizeof zoom, "%g", options.Zoom);
        throw UsageError(std::string("--zoom ") + zoom +
                         ": the zoom must be above 0 and at most 64");
    }
    int standardInputs = 0;
    for (const std::string& image : options.Images) {
        standardInputs += image == kStandardInput ? 1 : 0;
    }
    if (standardInputs > 1) {
        throw UsageError("standard input (-) can be read only once");
    }
    // Has to be set before the OutputsOf calls below, which read it to decide whether to add the
    // default drawing. --stats alone counts as a wanted result and suppresses that drawing.
    options.DefaultSvg = options.Outputs.empty() && !options.Stats;
    // The command line cannot give 0, because the range of --threads starts at 1, so 0 means that
    // the count was not chosen. The share is based on the pictures that can really run together:
    // -j 8 with 3 pictures passes 3 to DefaultThreads, not 8.
    if (options.Threads == 0) {
        const std::size_t pictures = std::max<std::size_t>(
            1, std::min<std::size_t>(static_cast<std::size_t>(std::max(options.Jobs, 1)),
                                     options.Images.size()));
        options.Threads = Pipeline::DefaultThreads(static_cast<int>(pictures));
    }
    int toStandardOutput = 0;
    for (const Output& output : options.Outputs) {
        if (output.Value == kStandardOutput) {
            // Only the exact value "-" is counted. A device such as /dev/stdout is an ordinary
            // path here and is let through later by IsStream.
            ++toStandardOutput;
        } else if (!options.OutDir.empty() && output.Value.find('/') != std::string::npos) {
            throw UsageError(
                output.Value +
                ": with --out-dir an output's value is a file name suffix, without '/'");
        }
    }
    // The one case where standard output is used without having been asked for: no output option,
    // no --stats, no folder, and standard input among the pictures.
    const bool defaultToStandardOutput =
        options.DefaultSvg && options.OutDir.empty() && standardInputs == 1;
    if (toStandardOutput > 1) {
        throw UsageError("only one output can go to standard output");
    }
    // The statistics are themselves printed on standard output, so a document sent there would be
    // interleaved with them.
    if (toStandardOutput == 1 && options.Stats) {
        throw UsageError("--stats and an output to standard output would mix");
    }
    // With a folder, OutputsOf would treat "-" as a suffix and create a file such as
    // out/blob.png-. This check keeps that value from getting there.
    if (toStandardOutput == 1 && (options.Images.size() > 1 || !options.OutDir.empty())) {
        throw UsageError("standard output takes the output of a single picture, without --out-dir");
    }
    if (defaultToStandardOutput && options.Images.size() > 1) {
        throw UsageError(
            "the drawing of standard input goes to standard output: "
            "with other pictures give --out-dir");
    }
    // Without a folder OutputsOf returns the option's value unchanged for whichever picture it is
    // asked about, so all pictures would write the same file. The default drawing is exempt
    // because its path comes from the picture's own name.
    if (!options.Outputs.empty() && options.Images.size() > 1 && options.OutDir.empty()) {
        throw UsageError("several pictures need --out-dir to name their outputs");
    }
    if (options.NoSkeleton && (options.Prune || options.External)) {
        throw UsageError("--no-skeleton excludes --prune and --external");
    }
    if (options.NameTemplate.empty() || options.NameTemplate.find('/') != std::string::npos) {
        throw UsageError("--name-template: a file name, not empty and without '/'");
    }
    // "{name}" stands for the template not having been changed, so giving exactly that text
    // without --out-dir is accepted too.
    if (options.NameTemplate != "{name}" && options.OutDir.empty()) {
        throw UsageError("--name-template names the outputs in --out-dir: give --out-dir");
    }
    // An output over a picture would destroy an input of this run (or of the next).
    std::set<std::pair<dev_t, ino_t>> inputs;
    // The identities of all pictures are collected before any output is looked at, since an output
    // of the first picture may be the file of the last one.
    for (const std::string& image : options.Images) {
        if (const auto identity = FileIdentity(image)) inputs.insert(*identity);
    }
    // Maps each cleaned output path to the first picture that claimed it, so the message can name
    // both sides of a clash.
    std::map<std::string, std::string> writers;
    for (const std::string& image : options.Images) {
        for (const auto& [output, path] : OutputsOf(options, image)) {
            // Streams leave the loop before both checks: several outputs may go to the same one,
            // and there is no file to overwrite.
            if (path == kStandardOutput || IsStream(path)) {
                continue;
            }
            const auto identity = FileIdentity(path);
            if (identity && inputs.count(*identity) != 0) {
                throw UsageError("the output " + path + " would overwrite an input picture");
            }
            // Most outputs do not exist yet and have no inode to compare, so the names are
            // compared after textual cleaning: "out//a.svg" and "out/./a.svg" both become
            // "out/a.svg".
            const QString key = QDir::cleanPath(QString::fromStdString(path));
            const auto [it, added] = writers.emplace(key.toStdString(), image);
            if (!added) {
                // emplace leaves an existing entry alone, so it->second is the earlier claimant.
                // The same picture means two options collide, as in "-o a.svg --svg a.svg";
                // different ones arise when a.png and a.jpg in one folder both default to a.svg.
                throw UsageError(it->second == image
                                     ? "two outputs of " + image + " would both be " + path
                                     : image + " and " + it->second + " would both write " + path +
                                           " (use --out-dir or --name-template)");
            }
        }
    }
}

void AddOutput(Options& options, Format kind, const std::string& option, const std::string& value) {
    if (value.empty()) {
        throw UsageError(option + ": the file name is empty");
    }
    // A FIFO or a device (/dev/stdout) has the name it has.
    if (value != kStandardOutput && !IsStream(value) && !EndsWith(value, Extension(kind))) {
        throw UsageError(option + " " + value + ": the file name must end in " + Extension(kind));
    }
    options.Outputs.push_back({kind, value});
}

}  // namespace

// The strings must stay in lower case with their leading dot, because EndsWith compares them as
// they are and OutputsOf appends them to a stem.
const char* Extension(Format format) {
    switch (format) {
        case Format::Svg:
            return ".svg";
        case Format::Png:
            return ".png";
        case Format::Json:
            return ".json";
        case Format::Csv:
            return ".csv";
        case Format::GeoJson:
            return ".geojson";
    }
    return "";
}

std::string DisplayName(const std::string& image) {
    return image == kStandardInput ? kStandardInputName : image;
}

std::string FillTemplate(const std::string& nameTemplate, const std::string& image) {
    const std::string name =
        image == kStandardInput ? "stdin"
                                : QFileInfo(QString::fromStdString(image)).fileName().toStdString();
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension: ".blob" has the stem ".blob"
    // and no extension. Only the last dot counts, so "a.b.png" splits into "a.b" and ".png".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string ext = hasExtension ? name.substr(dot) : "";
    std::string out;
    // One pass from left to right; inserted text is not scanned again, so a picture whose name
    // contains "{ext}" keeps it literally. Unknown braces are copied one character at a time. For
    // blob.png, "{stem}-v2{ext}" gives "blob-v2.png".
    for (std::size_t i = 0; i < nameTemplate.size();) {
        if (nameTemplate.compare(i, 6, "{name}") == 0) {
            out += name;
            i += 6;
        } else if (nameTemplate.compare(i, 6, "{stem}") == 0) {
            out += stem;
            i += 6;
        } else if (nameTemplate.compare(i, 5, "{ext}") == 0) {
            out += ext;
            i += 5;
        } else {
            out += nameTemplate[i++];
        }
    }
    return out;
}

std::vector<std::pair<Output, std::string>> OutputsOf(const Options& options,
                                                      const std::string& image) {
    std::vector<Output> outputs = options.Outputs;
    // The default drawing is added to a copy, with the bare extension as its value, so it works as
    // a suffix in both the folder and the beside-the-picture case.
    if (options.DefaultSvg) {
        outputs.push_back({Format::Svg, Extension(Format::Svg)});
    }
    std::vector<std::pair<Output, std::string>> result;
    for (const Output& output : outputs) {
        std::string path;
        if (!options.OutDir.empty()) {
            // Template and value are joined without a separator: out, "{name}" and ".svg" give
            // out/blob.png.svg for in/blob.png. Validate has refused '/' in both parts, so the
            // result stays directly in the folder.
            path = QDir(QString::fromStdString(options.OutDir))
                       .filePath(QString::fromStdString(FillTemplate(options.NameTemplate, image) +
                                                        output.Value))
                       .toStdString();
        } else if (!options.DefaultSvg) {
            path = output.Value;
        } else if (image == kStandardInput) {
            path = kStandardOutput;
        } else {
            // Beside the picture, its name with the last extension replaced.
            const std::size_t slash = image.rfind('/');
            // The directory is kept with its slash, so in/blob.png gives in/blob.svg, and a name
            // without a slash stays relative to the working directory.
            path = (slash == std::string::npos ? std::string() : image.substr(0, slash + 1)) +
                   FillTemplate("{stem}", image) + output.Value;
        }
        result.emplace_back(output, path);
    }
    return result;
}

std::int64_t MemoryPerPicture(const Options& options) {
    // Workers beyond the number of pictures would have nothing to do, so they take no share: 8 GiB
    // with -j 4 and 2 pictures gives 4 GiB each. The lower bound of 1 prevents a division by zero
    // when the picture list is empty.
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(static_cast<std::size_t>(std::max(options.Jobs, 1)),
                                 options.Images.size()));
    // Needs MaxMemory to be settled already; ParseCommandLine replaces the 0 that means "not
    // given" before it returns.
    return options.MaxMemory / static_cast<std::int64_t>(workers);
}

ParseResult ParseCommandLine(int argc, char** argv) {
    // CLI11 keeps references to the variables bound below and writes to them during parse, so they
    // are declared before the app and must not move or go out of scope until parsing is done.
    Options options;
    std::vector<std::string> view;
    std::vector<std::string> outputFiles;
    std::string svg, png, json, csv, geojson, threshold;
    std::optional<int> gray;
    // Two flags instead of one because there are three cases: with, without, and neither, which
    // leaves the choice to the default of each format.
    bool withPicture = false;
    bool withoutPicture = false;
    CLI::App app(kDescription, "skeleton");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("skeleton ") + SKELETON_VERSION);
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_option("IMAGE", options.Images,
                   "Pictures to process: BMP, PNG, TIFF, WebP, JPEG and every other format Qt "
                   "reads; - reads one from standard input")
        ->required();

    const std::string input = "Input";
    app.add_option("--threshold", threshold,
                   "Pictures that are not one bit per pixel: gray level below N (0 to 256) is "
                   "figure, or 'otsu' for Otsu's threshold of each picture's histogram "
                   "[default: 128]")
        ->type_name("N|otsu")
        ->group(input);
    app.add_option("--gray", gray, "Same as --threshold N")
        ->check(CLI::Range(Pipeline::Settings::kGrayMin, Pipeline::Settings::kGrayMax))
        ->type_name("N")
        ->group(input);
    app.add_flag("--invert", options.Invert,
                 "Swap figure and background after thresholding (light figures on dark)")
        ->group(input);
    app.add_option("--holes", options.Holes,
                   "Hole threshold: smallest area of a kept outline, in square pixels (0 to "
                   "10000)")
        ->check(CLI::Range(Pipeline::Settings::kHolesMin, Pipeline::Settings::kHolesMax))
        ->capture_default_str()
        ->group(input);

    const std::string skeleton = "Skeleton";
    app.add_flag("--external", options.External,
                 "The external skeleton (of the complement inside a frame)")
        ->group(skeleton);
    app.add_option("--prune", options.Prune,
                   "Prune end branches shorter than HAIR pixels (0 to 100, decimals allowed); "
                   "default: no pruning")
        ->check(CLI::Range(Pipeline::Settings::kHairMin, Pipeline::Settings::kHairMax))
        ->type_name("HAIR")
        ->group(skeleton);
    app.add_flag("--no-skeleton", options.NoSkeleton, "Tracing only")->group(skeleton);

    const std::string outputs = "Outputs (\"-\" as FILE: standard output)";
    app.add_option("-o,--output", outputFiles,
                   "Write FILE, its format chosen by its extension: .svg .png .json .csv "
                   ".geojson (repeatable)")
        ->type_name("FILE")
        ->group(outputs);
    app.add_option("--svg", svg, "The drawing as SVG, in picture pixels")
        ->type_name("FILE")
        ->group(outputs);
    app.add_option("--png", png, "The drawing over the picture as PNG")
        ->type_name("FILE")
        ->group(outputs);
    app.add_option("--json", json,
                   "Contours, components, nodes and bones with the statistics as JSON")
        ->type_name("FILE")
        ->group(outputs);
    app.add_option("--csv", csv,
                   "The branch table: one row per branch with its length along the bones, its "
                   "ends and radii")
        ->type_name("FILE")
        ->group(outputs);
    app.add_option("--geojson", geojson,
                   "Bones as LineStrings and outlines as Polygons (RFC 7946 GeoJSON)")
        ->type_name("FILE")
        ->group(outputs);
    app.add_flag("--stats", options.Stats,
                 "Print the statistics on standard output, one 'label (unit): value' a line")
        ->group(outputs);

    const std::string drawing = "Drawing (SVG and PNG)";
    // The default string only appears in the help. When the option is absent the list stays empty,
    // ParseView is not called and options.View keeps its initial value, so the two must be changed
    // together.
    app.add_option("--view", view, "Layers drawn: polyline,skeleton,circles (or none)")
        ->delimiter(',')
        ->default_str("polyline,skeleton")
        ->type_name("LAYERS")
        ->group(drawing);
    // No range check is attached because CLI::Range accepts both of its ends and a zoom of 0 must
    // be refused; Validate does the test.
    app.add_option("--zoom", options.Zoom,
                   "Drawn size: the picture's size times Z (above 0, at most 64)")
        ->capture_default_str()
        ->type_name("Z")
        ->group(drawing);
    app.add_flag("--with-picture", withPicture,
                 "Draw over the picture (default: in the PNG, not in the SVG)")
        ->group(drawing);
    app.add_flag("--without-picture", withoutPicture, "The drawing alone, on a transparent ground")
        ->group(drawing);
    app.add_option("--max-pixels", options.MaxPixels,
                   "Refuse a PNG of more than N pixels (at most 2^30)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 30))
        ->capture_default_str()
        ->type_name("N")
        ->group(drawing);

    const std::string batches = "Several pictures";
    app.add_option("--out-dir", options.OutDir,
                   "Folder for the outputs, each named after its picture's file name")
        ->type_name("DIR")
        ->group(batches);
    app.add_option("--name-template", options.NameTemplate,
                   "Output name in --out-dir before the option's value: {name} blob.png, "
                   "{stem} blob, {ext} .png")
        ->capture_default_str()
        ->type_name("TEXT")
        ->group(batches);
    app.add_option("-j,--jobs", options.Jobs, "Pictures processed in parallel")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str()
        ->type_name("N")
        ->group(batches);
    app.add_option("--threads", options.Threads,
                   "Threads inside each picture, tracing its outlines and building its components at once; the "
                   "result is the same for every N [default: the machine's cores, with -j M "
                   "max(1, cores / M)]")
        ->check(CLI::Range(1, Pipeline::Settings::kThreadsMax))
        ->type_name("N")
        ->group(batches);
    app.add_flag("-q,--quiet", options.Quiet,
                 "No progress line, no notice of the files written, no summary")
        ->group(batches);
    // The smallest accepted value is 1 MiB, which leaves 0 free to mean that the option was not
    // given.
    app.add_option("--max-memory", options.MaxMemory,
                   "Bytes all pictures in progress may use together, shared equally by the -j "
                   "workers; a picture needing more than its share is refused "
                   "[default: half the memory]")
        ->check(CLI::Range(std::int64_t{1} << 20, std::numeric_limits<std::int64_t>::max() / 4))
        ->type_name("BYTES")
        ->group(batches);
    app.add_flag("--no-times", options.NoTimes,
                 "Leave the phase times out of the JSON, so that runs compare byte for byte")
        ->group(outputs);

    try {
        app.parse(argc, argv);
        if (!view.empty()) {
            options.View = ParseView(view);
        }
        if (withPicture && withoutPicture) {
            throw UsageError("--with-picture and --without-picture exclude each other");
        }
        // Assigned only when one of the flags was given, so that the per-format default survives
        // otherwise. Both being set is excluded above, so withPicture alone tells which one it
        // was.
        if (withPicture || withoutPicture) {
            options.WithPicture = withPicture;
        }
        if (gray && !threshold.empty()) {
            throw UsageError("--gray is --threshold: give one of them");
        }
        if (gray) {
            options.Threshold = *gray;
        } else if (!threshold.empty()) {
            ParseThreshold(threshold, options);
        }
        for (const std::string& file : outputFiles) {
            // A name without a known extension, "-" included, gives no format to go by. Standard
            // output is therefore reached through an option that names the format, as in "--svg
            // -".
            const std::optional<Format> format = FormatOfName(file);
            if (!format) {
                throw UsageError("-o " + file +
                                 ": unknown output format (.svg, .png, .json, .csv or .geojson)");
            }
            AddOutput(options, *format, "-o", file);
        }
        // Handled after the -o files, so options.Outputs holds those first and then these in table
        // order, whatever their order on the command line.
        const std::pair<const char*, std::pair<std::string*, Format>> named[] = {
            {"--svg", {&svg, Format::Svg}},
            {"--png", {&png, Format::Png}},
            {"--json", {&json, Format::Json}},
            {"--csv", {&csv, Format::Csv}},

            {"--geojson", {&geojson, Format::GeoJson}}};
        for (const auto& [option, target] : named) {
            // Asks whether the option was given instead of whether its text is empty, so that an
            // explicitly empty file name reaches AddOutput and is refused there.
            if (app.count(option) > 0) {
                AddOutput(options, target.second, option, *target.first);
            }
        }
        // Must follow every change to Outputs, since it derives DefaultSvg from them and checks
        // the final set of paths.
        Validate(options);
        if (options.MaxMemory == 0) {
            options.MaxMemory = HalfTheMemory();
        }
    } catch (const CLI::CallForHelp& e) {
        // Help and version arrive as exceptions derived from CLI::ParseError, so their handlers
        // must stand before the general one. exit prints the text and returns the status; without
        // Options the caller has nothing to run.
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::ParseError& e) {
        // Reported by hand, not through app.exit, which would return CLI11's own error codes
        // instead of kExitUsage.
        std::fprintf(stderr, "skeleton: %s (see --help)\n", e.what());
        return {std::nullopt, kExitUsage};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "skeleton: %s (see --help)\n", e.what());
        return {std::nullopt, kExitUsage};
    }
    // The app still refers to the moved-from object here, so nothing may be parsed or queried
    // through it after this point.
    return {std::move(options), kExitSuccess};
}

}  // namespace Cli
