// Build-time tool: packs the factory-content folder tree into the archive that the library
// embeds as its "WindowsSetupDocs" resource.
//
//   pack_archive <archive-file> [<source-folder>]
//
// Without a source folder the archive holds no entries. The archive is written to a temporary
// file first and renamed, so an interrupted build never leaves a half-written archive behind.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ArchivePacker.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <archive-file> [<source-folder>]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];

    std::string archive;
    if (argc == 3) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[2], ec)) {
            std::fprintf(stderr, "pack_archive: %s is not a folder\n", argv[2]);
            return 1;
        }
        archive_packer::Packer packer;
        auto packed = packer.packFolder(argv[2]);
        if (!packed) {
            std::fprintf(stderr, "pack_archive: %s\n", packer.error().c_str());
            return 1;
        }
        archive = std::move(*packed);
    } else {
        archive = archive_packer::Packer::emptyArchive();
    }

    std::filesystem::path temporary = output;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "pack_archive: cannot write %s\n", temporary.string().c_str());
            std::filesystem::remove(temporary);
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::fprintf(stderr, "pack_archive: cannot rename to %s: %s\n", output.string().c_str(),
                     ec.message().c_str());
        std::filesystem::remove(temporary, ec);
        return 1;
    }
    return 0;
}
