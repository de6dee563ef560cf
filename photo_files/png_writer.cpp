#include "photo_files/png_writer.h"

#include <omp.h>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// A band's filtered rows stay below this, so that the bands of a large photo keep every
// core busy while each still compresses well.
constexpr size_t band_bytes = size_t(8) << 20;

void put32(unsigned char* p, unsigned long v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

}  // namespace

std::vector<unsigned char> png_chunk(const char type[4], const unsigned char* data, size_t size)
{
    std::vector<unsigned char> c(12 + size);
    put32(c.data(), (unsigned long)size);
    std::memcpy(c.data() + 4, type, 4);
    if (size) std::memcpy(c.data() + 8, data, size);
    put32(c.data() + 8 + size, crc32(0, c.data() + 4, uInt(4 + size)));
    return c;
}

namespace {

// Rows y0..y1-1 as PNG scanlines with the Sub filter: each byte less the byte of the same
// channel one pixel to the left (16-bit samples big-endian, the two bytes filtered apart;
// 8-bit ones the nearest level, (v + 128) / 257).
void filter_rows(const image_plane& red, const image_plane& green, const image_plane& blue, int y0, int y1, int bits,
                 unsigned char* out)
{
    const int w = red.cols;
    for (int y = y0; y < y1; ++y) {
        *out++ = 1;
        const unsigned short* planes[3] = {red.row_index[y], green.row_index[y], blue.row_index[y]};
        unsigned prev[3] = {0, 0, 0};
        if (bits == 8) {
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const unsigned v = (planes[k][x] + 128u) / 257u;
                    *out++ = (unsigned char)(v - prev[k]);
                    prev[k] = v;
                }
            continue;
        }
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const unsigned v = planes[k][x], u = prev[k];
                *out++ = (unsigned char)((v >> 8) - (u >> 8));
                *out++ = (unsigned char)((v & 255u) - (u & 255u));
                prev[k] = v;
            }
    }
}

}  // namespace

bool encode_png_stream(const image_plane& red, const image_plane& green, const image_plane& blue, const png_sink& sink,
                       int rows_per_band, int bits)
{
    const int w = red.cols, h = red.rows;
    if (w <= 0 || h <= 0 || green.cols != w || blue.cols != w || green.rows != h || blue.rows != h) return false;
    if (bits != 8 && bits != 16) return false;
    const size_t row_bytes = 1 + size_t(3 * bits / 8) * size_t(w);
    const int threads = std::max(1, omp_get_max_threads());
    if (rows_per_band <= 0) {
        const int by_size = int(std::max<size_t>(1, band_bytes / row_bytes));
        const int by_cores = (h + 4 * threads - 1) / (4 * threads);
        rows_per_band = std::max(1, std::min(by_size, std::max(16, by_cores)));
    }
    if (row_bytes * size_t(rows_per_band) > size_t(UINT32_MAX) / 2) return false;  // beyond what zlib takes at once
    const int bands = (h + rows_per_band - 1) / rows_per_band;

    {
        unsigned char head[8 + 25] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        unsigned char ihdr[13];
        put32(ihdr, (unsigned long)w);
        put32(ihdr + 4, (unsigned long)h);
        ihdr[8] = (unsigned char)bits;  // per sample
        ihdr[9] = 2;                    // RGB
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        try {
            const std::vector<unsigned char> c = png_chunk("IHDR", ihdr, sizeof ihdr);
            std::memcpy(head + 8, c.data(), c.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!sink(head, sizeof head)) return false;
    }

    // Each worker filters and compresses its bands into buffers of its own, had before any
    // worker starts and used again band after band, and hands each band to the sink from there
    // once the bands before it are handed: only as many bands as there are workers are ever
    // held, never the whole file.
    std::vector<uLong> adlers(size_t(bands), 0), lengths(size_t(bands), 0);
    const int workers = std::min(threads, bands);
    struct buffers {
        std::unique_ptr<unsigned char[]> filtered, packed;
    };
    std::vector<buffers> kept;
    size_t packed_size = 0;
    try {
        kept.resize(static_cast<size_t>(workers));
        z_stream probe{};
        if (deflateInit2(&probe, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
        for (int b = 0; b < bands; ++b) {
            const int y0 = b * rows_per_band, y1 = std::min(h, y0 + rows_per_band);
            lengths[size_t(b)] = uLong(row_bytes * size_t(y1 - y0));
        }
        // Chunk header, the zlib header before the first band, the data, room for the sync
        // flush's empty block and the chunk's CRC.
        packed_size = 10 + deflateBound(&probe, uLong(row_bytes * size_t(rows_per_band))) + 16;
        deflateEnd(&probe);
        for (auto& k : kept) {
            k.filtered.reset(new unsigned char[row_bytes * size_t(rows_per_band)]);
            k.packed.reset(new unsigned char[packed_size]);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex order;
    std::condition_variable handed;
    int written = 0;  // bands handed to the sink, under order
    auto stop = [&] {
        std::lock_guard<std::mutex> hold(order);
        failed = true;
        handed.notify_all();
    };
    auto work = [&](buffers& own) {
        unsigned char* const buffer = own.filtered.get();
        unsigned char* const piece = own.packed.get();
        for (int b; !failed && (b = next++) < bands;) {
            const int y0 = b * rows_per_band, y1 = std::min(h, y0 + rows_per_band);
            const size_t raw = lengths[size_t(b)];
            filter_rows(red, green, blue, y0, y1, bits, buffer);
            adlers[size_t(b)] = adler32(adler32(0, nullptr, 0), buffer, uInt(raw));
            z_stream z{};
            if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return stop();
            const size_t lead = 8 + (b == 0 ? 2 : 0);
            z.next_in = buffer;
            z.avail_in = uInt(raw);
            z.next_out = piece + lead;
            z.avail_out = uInt(packed_size - lead - 4);
            const bool last = b == bands - 1;
            const int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            const bool whole = (last ? r == Z_STREAM_END : r == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
            const size_t data = size_t(z.next_out - piece) - 8;
            deflateEnd(&z);
            if (!whole) return stop();
            if (b == 0) {
                piece[8] = 0x78;  // deflate, 32 KiB window
                piece[9] = 0x01;  // fastest; (0x78 * 256 + 0x01) is a multiple of 31
            }
            put32(piece, (unsigned long)data);
            std::memcpy(piece + 4, "IDAT", 4);
            put32(piece + 8 + data, crc32(0, piece + 4, uInt(4 + data)));
            // The band before this one is held by a worker that took it earlier and waits for
            // none after it: the wait ends.
            std::unique_lock<std::mutex> hold(order);
            handed.wait(hold, [&] { return failed || written == b; });
            if (failed) return;
            hold.unlock();
            const bool ok = sink(piece, 8 + data + 4);
            hold.lock();
            if (!ok) failed = true;
            written = b + 1;
            handed.notify_all();
        }
    };
    // A worker that cannot be started leaves its bands to the others; the calling thread
    // always takes part.
    std::vector<std::thread> helpers;
    for (int i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work, std::ref(kept[size_t(i)]));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(kept[0]);
    for (auto& t : helpers) t.join();
    if (failed) return false;
    uLong adler = adlers[0];
    for (size_t b = 1; b < adlers.size(); ++b) adler = adler32_combine(adler, adlers[b], z_off_t(lengths[b]));
    try {
        unsigned char tail[4];
        put32(tail, adler);
        std::vector<unsigned char> end = png_chunk("IDAT", tail, 4);
        const std::vector<unsigned char> iend = png_chunk("IEND", nullptr, 0);
        end.insert(end.end(), iend.begin(), iend.end());
        return sink(end.data(), end.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool encode_png(const image_plane& red, const image_plane& green, const image_plane& blue,
                std::vector<std::vector<unsigned char>>* pieces, int rows_per_band, int bits)
{
    pieces->clear();
    const bool made = encode_png_stream(
        red, green, blue,
        [pieces](const unsigned char* data, size_t size) {
            try {
                pieces->emplace_back(data, data + size);
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        },
        rows_per_band, bits);
    if (!made) pieces->clear();
    return made;
}
