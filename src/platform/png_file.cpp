/*
 * Converts a raster of palette indices to PNG bytes and back in memory through libpng, and moves
 * those bytes to and from files. The libpng calls that may jump out on an error sit in writeRows
 * and readRgb, while their callers own the buffers and destroy the libpng structures whatever the
 * outcome. Writing goes through a temporary file that is renamed over the target.
 */
#include "platform/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

// libpng expects exactly `n` bytes or an error, so a short input ends here: png_error does not
// return but jumps to the setjmp in readRgb.
void readBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->at + n > r->bytes->size()) png_error(png, "short PNG");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
}

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE;
// here it is a vector.
void flushNothing(png_structp) {}

// Errors come back as a false result, not as text on standard error.
[[noreturn]] void quietError(png_structp png, png_const_charp) {
    // An error handler must not return to libpng. The 1 makes setjmp return nonzero, so writeRows
    // or readRgb returns false.
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

// Smallest squared RGB distance wins, and -1 marks that nothing has been compared yet. On a tie
// the lower index stays, because only a strictly smaller distance replaces it.
uint8_t nearestColour(uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        const Rgb& p = kGraphicsPalette[i];
        long d = (long(p.r) - r) * (long(p.r) - r) + (long(p.g) - g) * (long(p.g) - g) +
                 (long(p.b) - b) * (long(p.b) - b);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

static bool writeRows(png_structp png, png_infop info, const Raster& raster,
                      std::vector<uint8_t>* out) {
    // Has to come before the calls below, since an error in them jumps back here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, writeBytes, flushNothing);
    // Bit depth 8 stores one index per byte, so raster rows can be handed over unpacked although
    // the palette has only 16 entries.
    png_set_IHDR(png, info, raster.width, raster.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = {kGraphicsPalette[i].r, kGraphicsPalette[i].g, kGraphicsPalette[i].b};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = 0; y < raster.height; ++y)
        png_write_row(png, const_cast<png_bytep>(raster.pixels.data() +
                                                 static_cast<size_t>(y) * raster.width));
    png_write_end(png, nullptr);
    return true;
}

std::vector<uint8_t> encodePng(const Raster& raster) {
    std::vector<uint8_t> out;
    if (raster.empty()) return out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    bool ok = info && writeRows(png, info, raster, &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // Rows written before an error are dropped, so an empty result is the one sign of failure, as
    // it is for an empty raster.
    if (!ok) out.clear();
    return out;
}

// libpng reports errors by longjmp: everything that outlives one lives in
// the caller's frame, reached through `rgb` and `size`.
static bool readRgb(png_structp png, png_infop info, Reader* reader, std::vector<uint8_t>* rgb,
                    std::vector<png_bytep>* rows, png_uint_32 size[2]) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, readBytes);
    png_read_info(png, info);
    size[0] = png_get_image_width(png, info);
    size[1] = png_get_image_height(png, info);
    // Checked before anything is allocated from these sizes: the largest accepted picture needs
    // 8192 * 8192 * 3 = 201,326,592 bytes.
    if (size[0] == 0 || size[1] == 0 || size[0] > 8192 || size[1] > 8192)
        png_error(png, "unlikely size");
    // Everything becomes 8-bit RGB, then the nearest palette colour.
    png_set_expand(png);
    png_set_strip_16(png);
    // Alpha is discarded, not blended, so a transparent pixel counts with its stored colour.
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Makes the row size asked for next reflect the conversions set above.
    png_read_update_info(png, info);
    // The buffer has three bytes per pixel, 1920 for a row of 640; a longer row would run past its
    // end.
    if (png_get_rowbytes(png, info) != size_t{size[0]} * 3) png_error(png, "unexpected format");
    rgb->assign(size_t{size[0]} * size[1] * 3, 0);
    rows->assign(size[1], nullptr);
    // These pointers lead into `rgb`, which must not be resized until the image is read.
    for (png_uint_32 y = 0; y < size[1]; ++y) (*rows)[y] = rgb->data() + size_t{y} * size[0] * 3;
    png_read_image(png, rows->data());
    return true;
}

// `out` is assigned only after a full decode, so a failure leaves the caller's raster as it was.
bool decodePng(const std::vector<uint8_t>& bytes, Raster* out) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Reader reader{&bytes};
    std::vector<uint8_t> rgb;
    std::vector<png_bytep> rows;
    png_uint_32 size[2] = {0, 0};
    bool ok = readRgb(png, info, &reader, &rgb, &rows, size);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return false;
    Raster result(static_cast<int>(size[0]), static_cast<int>(size[1]));
    for (size_t i = 0; i < result.pixels.size(); ++i)
        result.pixels[i] = nearestColour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    *out = std::move(result);
    return true;
}

// The temporary file is in the target's directory because rename cannot cross file systems. Until
// the rename, `path` keeps its old content.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes,
                        std::string* error) {
    auto fail = [&](int e) {
        if (error) *error = std::strerror(e);
        return false;
    };
    // "shots/a.png" gives "shots", "a.png" gives ".", and "/a.png" gives an empty string that
    // becomes "/".
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    if (directory.empty()) directory = "/";
    std::string temp = directory + "/.tarvo-write-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(errno);
    // mkstemp creates the file readable by its owner alone, so it takes the mode of the file it
    // replaces, or 0644 when there is none.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the data, and the loop goes on from `done`. A result of 0
        // sets no errno and could repeat forever, so it is reported as EIO.
        if (n <= 0) {
            // Saved first, because close and unlink may overwrite errno.
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(e);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return fail(e);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return fail(e);
    }
    return true;
}

bool writePngFile(const std::string& path, const Raster& raster, std::string* error) {
    std::vector<uint8_t> bytes = encodePng(raster);
    // Covers both an empty raster and a failed encoding, and leaves an existing file untouched.
    if (bytes.empty()) {
        if (error) *error = "no picture";
        return false;
    }
    return writeFileReplacing(path, bytes, error);
}

bool readPngFile(const std::string& path, Raster* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    return decodePng(bytes, out);
}

}  // namespace tarvo
