#include "Platform/Video/JpegPictureDecoder.h"

#include "Platform/Media/SampleBuffer.h"

#include <algorithm>
#include <csetjmp>
#include <utility>
#include <vector>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace {
// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decode call, which gives up on the picture.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onFatalError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (a truncated picture, a wrong marker) are libjpeg's to mend; they are not logged
// for every picture.
void onMessage(j_common_ptr, int) {}
} // namespace

struct JpegPictureDecoder::State {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    // The picture being made. Kept here, not on the stack: a local written after setjmp has
    // no sure value once libjpeg jumps back.
    std::shared_ptr<VideoFrame> frame;
    std::vector<uint8_t> chroma; // chroma decoded larger than the frame's, before halving
};

JpegPictureDecoder::JpegPictureDecoder() : m_state(std::make_unique<State>())
{
    m_state->info.err = jpeg_std_error(&m_state->errors.base);
    m_state->errors.base.error_exit = onFatalError;
    m_state->errors.base.emit_message = onMessage;
    jpeg_create_decompress(&m_state->info);
}

JpegPictureDecoder::~JpegPictureDecoder()
{
    jpeg_destroy_decompress(&m_state->info);
}

std::shared_ptr<const VideoFrame> JpegPictureDecoder::decode(const uint8_t* data, size_t size, int reduction)
{
    jpeg_decompress_struct& info = m_state->info;
    std::shared_ptr<VideoFrame>& frame = m_state->frame;
    frame.reset();
    if (setjmp(m_state->errors.jump)) {
        jpeg_abort_decompress(&m_state->info);
        m_state->frame.reset();
        return nullptr;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return nullptr;
    const bool threeComponents = info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr;
    const int h = threeComponents ? info.comp_info[0].h_samp_factor : 0;
    const int v = threeComponents ? info.comp_info[0].v_samp_factor : 0;
    const bool chromaPlain = threeComponents && info.comp_info[1].h_samp_factor == 1 && info.comp_info[1].v_samp_factor == 1
        && info.comp_info[2].h_samp_factor == 1 && info.comp_info[2].v_samp_factor == 1;
    const bool is420 = h == 2 && v == 2, is422 = h == 2 && v == 1;
    if (!chromaPlain || !(is420 || is422)) {
        jpeg_abort_decompress(&info);
        return nullptr;
    }
    info.raw_data_out = TRUE;
    info.scale_num = 1;
    info.scale_denom = 1u << std::clamp(reduction, 0, 3);
    info.dct_method = JDCT_ISLOW;
    if (!jpeg_start_decompress(&info))
        return nullptr;
    // Rows come in bands of max_v_samp_factor blocks, lines whole blocks wide: the planes are
    // made that much larger than the picture. A reduced picture may have its chroma scaled up
    // by the inverse DCT (libjpeg-turbo's choice): that chroma is decoded aside and halved.
    const int bandRows = info.max_v_samp_factor * info.min_DCT_scaled_size;
    const int bands = int((info.output_height + JDIMENSION(bandRows) - 1) / JDIMENSION(bandRows));
    const int lumaWidth = int(info.comp_info[0].width_in_blocks) * info.comp_info[0].DCT_scaled_size;
    const int paddedWidth = std::max(lumaWidth, int(info.MCUs_per_row) * h * info.min_DCT_scaled_size);
    std::array<uint8_t*, 3> planes{};
    frame = VideoFrame::allocate(paddedWidth, bands * bandRows, is420 ? PixelFormat::YUVJ420P : PixelFormat::YUVJ422P, &planes);
    if (!planes[0]) {
        jpeg_abort_decompress(&info);
        return nullptr;
    }
    const int outWidth = int(info.output_width), outHeight = int(info.output_height);
    const int chromaWidth = (outWidth + 1) / 2, chromaHeight = is420 ? (outHeight + 1) / 2 : outHeight;
    const jpeg_component_info& chroma = info.comp_info[1];
    const int chromaRows = chroma.v_samp_factor * chroma.DCT_scaled_size; // per band
    const int chromaLine = int(chroma.width_in_blocks) * chroma.DCT_scaled_size;
    const int stepX = int(chroma.downsampled_width) > chromaWidth + 1 ? 2 : 1;
    const int stepY = int(chroma.downsampled_height) > chromaHeight + 1 ? 2 : 1;
    const bool aside = stepX > 1 || stepY > 1;
    if (chromaRows > 16 || bandRows > 32 || (!aside && chromaLine > frame->strides[1])) {
        jpeg_abort_decompress(&info);
        frame.reset();
        return nullptr;
    }
    uint8_t* chromaPlanes[2] = {planes[1], planes[2]};
    int chromaStride = frame->strides[1];
    if (aside) {
        m_state->chroma.resize(size_t(2) * size_t(chromaLine) * size_t(bands * chromaRows));
        chromaPlanes[0] = m_state->chroma.data();
        chromaPlanes[1] = m_state->chroma.data() + size_t(chromaLine) * size_t(bands * chromaRows);
        chromaStride = chromaLine;
    }
    const std::array<int, 3> strides = frame->strides;
    JSAMPROW luma[32];
    JSAMPROW cb[16];
    JSAMPROW cr[16];
    JSAMPARRAY rows[3] = {luma, cb, cr};
    for (int band = 0; band < bands && info.output_scanline < info.output_height; ++band) {
        for (int row = 0; row < bandRows; ++row)
            luma[row] = planes[0] + size_t(band * bandRows + row) * size_t(strides[0]);
        for (int row = 0; row < chromaRows; ++row) {
            cb[row] = chromaPlanes[0] + size_t(band * chromaRows + row) * size_t(chromaStride);
            cr[row] = chromaPlanes[1] + size_t(band * chromaRows + row) * size_t(chromaStride);
        }
        if (jpeg_read_raw_data(&info, rows, JDIMENSION(bandRows)) == 0)
            break;
    }
    if (aside) {
        // Box average down to the frame's chroma.
        for (int c = 0; c < 2; ++c) {
            for (int y = 0; y < chromaHeight; ++y) {
                const uint8_t* in0 = chromaPlanes[c] + size_t(y * stepY) * size_t(chromaStride);
                const uint8_t* in1 = stepY > 1 ? in0 + chromaStride : in0;
                uint8_t* out = planes[1 + c] + size_t(y) * size_t(strides[1 + c]);
                if (stepX > 1) {
                    for (int x = 0; x < chromaWidth; ++x)
                        out[x] = uint8_t((in0[2 * x] + in0[2 * x + 1] + in1[2 * x] + in1[2 * x + 1] + 2) >> 2);
                } else {
                    for (int x = 0; x < chromaWidth; ++x)
                        out[x] = uint8_t((in0[x] + in1[x] + 1) >> 1);
                }
            }
        }
    }
    frame->width = int(info.output_width);
    frame->height = int(info.output_height);
    jpeg_finish_decompress(&info);
    return std::exchange(frame, nullptr);
}
