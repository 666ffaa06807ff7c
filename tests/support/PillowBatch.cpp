// SPDX-License-Identifier: MIT
#include "support/PillowBatch.h"

namespace pixelbay::test {

bool RunPillowScript(const std::string& program, const std::vector<std::string>& arguments) {
    if (!HavePillow()) return false;
    std::string command = "/usr/bin/python3 -c " + ShellQuote(program);
    for (const auto& argument : arguments) {
        command += ' ';  // appended piece by piece: "literal" + string trips gcc 12's -Wrestrict
        command += ShellQuote(argument);
    }
    return RunCommand(command + " 2>/dev/null") == 0;
}

namespace {

std::vector<std::optional<RgbImage>> DecodeAll(const std::vector<std::string>& paths,
                                               const char* convert) {
    ScratchDir dir;
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        arguments.push_back(paths[i]);
        arguments.push_back(dir.File(std::to_string(i) + ".ppm"));
    }
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "for source, target in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    try:\n"
        "        image = Image.open(source)\n" +
        std::string(convert) +
        "        image.save(target, 'PPM')\n"
        "    except Exception:\n"
        "        pass\n";
    if (!RunPillowScript(program, arguments)) return {};
    std::vector<std::optional<RgbImage>> images;
    for (std::size_t i = 0; i < paths.size(); ++i) images.push_back(ReadPnm(arguments[2 * i + 1]));
    return images;
}

}  // namespace

std::vector<std::optional<RgbImage>> DecodeAllWithPillow(const std::vector<std::string>& paths) {
    return DecodeAll(paths, "        image = image.convert('RGB')\n");
}

std::vector<std::optional<RgbImage>> DecodeAllWithPillowOnWhite(
    const std::vector<std::string>& paths) {
    return DecodeAll(paths,
                     "        image.seek(0)\n"
                     "        image = image.convert('RGBA')\n"
                     "        white = Image.new('RGBA', image.size, (255, 255, 255, 255))\n"
                     "        image = Image.alpha_composite(white, image).convert('RGB')\n");
}

}  // namespace pixelbay::test
