/*
 * Builds a remix's archive wholly in memory, in three steps. The template's files are read in the
 * order of the names given; the first then gets its show content block overwritten, while the
 * others have the title filled in; the result is deflated into a ZIP and returned as bytes. Each
 * step takes constant input and returns new vectors, so one loaded template can serve several
 * remixes. Failures leave as exceptions, with no partial result.
 */
#include "programs/amdtool/dos_release.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "frontend/output/file_io.h"
#include "remix/show_content_block.h"
#include "shell/show_content.h"

namespace amdtool {

namespace {

constexpr frontend::InputCap kTemplateFileCap{64 << 10, "64 KiB", "a file of the remix template",
                                              " (a .COM is one 64 KiB segment)"};
constexpr std::string_view kTitlePlaceholder = "@TITLE@";
constexpr uint32_t kDosArchiveAttribute = 0x20;
constexpr uint32_t kBestDeflate = 9;

// Low byte first: 34h 12h reads as 1234h. There is no bounds check, so the caller must know that
// `at + 1` lies inside the vector.
uint16_t wordAt(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); }

// Where the marker stands in the program, each time.
std::vector<size_t> markerPlaces(const std::vector<uint8_t>& program) {
    std::vector<size_t> places;
    const std::string_view marker(kShowContentMagic, kShowContentMagicBytes);
    auto at = program.begin();
    while ((at = std::search(at, program.end(), marker.begin(), marker.end())) != program.end()) {
        places.push_back(size_t(at - program.begin()));
        // Moves on by one byte, not by the marker's length, so overlapping occurrences are counted
        // too.
        ++at;
    }
    return places;
}

// Copies the stretch before each placeholder, then the title, and resumes after the placeholder in
// the source. The inserted title is never searched, so one that itself contains the placeholder
// cannot loop. Text without a placeholder comes back unchanged.
std::vector<uint8_t> withTitle(const std::vector<uint8_t>& text, const std::string& title) {
    std::vector<uint8_t> out;
    out.reserve(text.size() + title.size());
    auto at = text.begin();
    while (true) {
        const auto found = std::search(at, text.end(), kTitlePlaceholder.begin(), kTitlePlaceholder.end());
        out.insert(out.end(), at, found);
        if (found == text.end()) return out;
        out.insert(out.end(), title.begin(), title.end());
        at = found + kTitlePlaceholder.size();
    }
}

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// `ours`: an error of this code's own, let go here; else the archive's.
[[noreturn]] void zipFailure(const std::string& what, zip_error_t* error, bool ours = false) {
    // Copied into a string first, because the text may belong to the error that zip_error_fini
    // releases.
    const std::string reason = zip_error_strerror(error);
    if (ours) zip_error_fini(error);
    throw std::runtime_error("cannot make the archive (" + what + "): " + reason);
}

}  // namespace

std::vector<ReleaseFile> readRemixTemplate(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<ReleaseFile> files;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        try {
            files.push_back({name, frontend::readFile(path, kTemplateFileCap)});
        } catch (const frontend::FileError& e) {
            throw frontend::FileError(std::string(e.what()) +
                                      " (the remix template: build the dos_release target, or give --template)");
        }
    }
    return files;
}

std::vector<uint8_t> programWithRemix(const ReleaseFile& program, const remix::Remix& remix) {
    const std::vector<size_t> places = markerPlaces(program.bytes);
    if (places.size() != 1) {
        throw std::runtime_error(program.name + " holds " + std::to_string(places.size()) +
                                 " show content blocks, not one: not a program a remix can be written into");
    }
    const size_t at = places[0];
    std::vector<uint8_t> bytes = program.bytes;
    // The size test must come first: it keeps wordAt from reading past the end when the marker
    // stands near the end of the file.
    if (at + kShowContentHeaderBytes > bytes.size() ||
        wordAt(bytes, at + kShowContentVersionAt) != kShowContentVersion) {
        throw std::runtime_error(program.name + "'s show content block is not of version " +
                                 std::to_string(kShowContentVersion) + ", the one this amdtool writes");
    }
    const uint16_t capacity = wordAt(bytes, at + kShowContentCapacityAt);
    // The capacity excludes the header, so both are added to find the block's end.
    if (at + kShowContentHeaderBytes + capacity > bytes.size()) {
        throw std::runtime_error(program.name + "'s show content block claims more room than the program has");
    }
    const std::vector<uint8_t> block = remix::buildShowContent(remix, capacity);
    if (block.empty()) {
        // A title of 5 bytes, a message of 100 and a module of 3000 need 1 + 5 + 2 + 100 + 2 +
        // 3000 = 3110.
        const size_t needs = 1 + remix.title.size() + 2 + remix.message.size() + 2 + remix.module.size();
        throw std::runtime_error("the remix needs " + std::to_string(needs) + " bytes of the show content block; " +
                                 program.name + "'s has room for " + std::to_string(capacity));
    }
    // Overwrites in place and never grows the vector, so the block must not exceed the header plus
    // capacity checked above. The program keeps its length.
    std::copy(block.begin(), block.end(), bytes.begin() + std::ptrdiff_t(at));
    return bytes;
}

std::vector<ReleaseFile> remixRelease(const std::vector<ReleaseFile>& files, const remix::Remix& remix) {
    std::vector<ReleaseFile> release;
    for (size_t i = 0; i < files.size(); ++i) {
        release.push_back(
            {files[i].name, i == 0 ? programWithRemix(files[i], remix) : withTitle(files[i].bytes, remix.title)});
    }
    return release;
}

std::vector<uint8_t> zipForDos(const std::vector<ReleaseFile>& files, time_t when) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFreer> memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) zipFailure("a buffer", &error, true);
    // Declared after `memory`, so on an exception the archive is discarded before the last
    // reference to its buffer goes.
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
    if (!archive) zipFailure("opening", &error, true);
    // The archive holds the buffer now and frees it at its close: kept, to
    // be read back.
    zip_source_keep(memory.get());
    for (const ReleaseFile& file : files) {
        // The final 0 means libzip neither copies nor frees these bytes; they must stay unchanged
        // until zip_close has read them.
        zip_source_t* data = zip_source_buffer(archive.get(), file.bytes.data(), file.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive.get(), file.name.c_str(), data, ZIP_FL_ENC_CP437) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds.
            if (data) zip_source_free(data);
            zipFailure(file.name, zip_get_error(archive.get()));
        }
        const zip_uint64_t entry = zip_uint64_t(index);
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, kBestDeflate) != 0 ||
            zip_file_set_mtime(archive.get(), entry, when, 0) != 0 ||
            zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_DOS, kDosArchiveAttribute) != 0) {
            zipFailure(file.name, zip_get_error(archive.get()));
        }
    }
    // The entries are compressed and written here. A failed close leaves the archive open, so its
    // owner still has to discard it.
    if (zip_close(archive.get()) != 0) zipFailure("writing", zip_get_error(archive.get()));
    archive.release();  // closed: nothing left to discard

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(memory.get(), &stat) != 0 || zip_source_open(memory.get()) != 0) {
        zipFailure("reading it back", zip_source_error(memory.get()));
    }
    std::vector<uint8_t> bytes(stat.size);
    const zip_int64_t read = zip_source_read(memory.get(), bytes.data(), bytes.size());
    zip_source_close(memory.get());
    // Catches a short read as well as the -1 of an error.
    if (read != zip_int64_t(bytes.size())) zipFailure("reading it back", zip_source_error(memory.get()));
    return bytes;
}

}  // namespace amdtool
