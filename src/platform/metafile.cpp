/*
 * Turns metafile bytes into a QImage by way of a PNG held in memory: ReadMetafile checks the
 * header, Player has libwmf draw the picture through its gd device, and Qt decodes the result.
 * Failures at any step give a null image, as does a build without ORMEAU_HAVE_LIBWMF.
 */
#include "platform/metafile.h"

#include <vector>

#ifdef ORMEAU_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace ormeau {

#ifdef ORMEAU_HAVE_LIBWMF

namespace {

// A metafile begins with the placeable key, or with the standard header of
// a memory (1) or disk (2) metafile of 9 words.
bool LooksLikeMetafile(const QByteArray& bytes) {
    // 18 bytes are the 9 words of the standard header, so the indexing below stays in range.
    if (bytes.size() < 18) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (b[0] == 0xD7 && b[1] == 0xCD && b[2] == 0xC6 && b[3] == 0x9A) return true;
    return (b[0] == 1 || b[0] == 2) && b[1] == 0 && b[2] == 9 && b[3] == 0;
}

// Owns one libwmf handle, null when creation failed, and is meant for a single Render. Render can
// return early at any step because the destructor closes the memory input, if it was opened,
// before destroying the handle.
class Player {
public:
    Player() {
        wmfAPI_Options options{};
        options.function = wmf_gd_function;
        const unsigned long flags =
            WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_api_create(&api_, flags, &options) != wmf_E_None) api_ = nullptr;
    }
    ~Player() {
        if (api_ == nullptr) return;
        if (open_) wmf_mem_close(api_);
        wmf_api_destroy(api_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    QImage Render(std::vector<unsigned char>& bytes) {
        if (api_ == nullptr) return {};
        if (wmf_mem_open(api_, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None) {
            return {};
        }
        open_ = true;
        wmfD_Rect box{};
        // The scan finds the bounding box and has to come before the size is asked for and the
        // picture played.
        if (wmf_scan(api_, 0, &box) != wmf_E_None) return {};
        unsigned int width = 0;
        unsigned int height = 0;
        if (wmf_display_size(api_, &width, &height, 96, 96) != wmf_E_None) return {};
        // Bounds the bitmap before it is drawn: 4096 by 4096 passes, a side of 4097 or 0 does not.
        if (width == 0 || height == 0 || width > 4096 || height > 4096) return {};

        // Rendered as PNG into our own buffer: libwmf then frees its image.
        QByteArray png;
        wmf_gd_t* device = WMF_GD_GetData(api_);
        device->type = wmf_gd_png;
        device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
        device->sink.context = &png;
        // Called with successive pieces of the PNG; returning `length` reports the whole piece as
        // written. `png` must outlive wmf_play.
        device->sink.function = [](void* context, char* buffer, int length) {
            static_cast<QByteArray*>(context)->append(buffer, length);
            return length;
        };
        device->bbox = box;
        device->width = width;
        device->height = height;
        if (wmf_play(api_, 0, &box) != wmf_E_None) return {};
        return QImage::fromData(png, "PNG");
    }

private:
    wmfAPI* api_ = nullptr;
    bool open_ = false;
};

}  // namespace

QImage ReadMetafile(const QByteArray& bytes) {
    if (!LooksLikeMetafile(bytes)) return {};
    // libwmf takes a non-const buffer and reads from it while open. The copy is declared before
    // the player so that it is destroyed after the player has closed it.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    Player player;
    return player.Render(copy);
}

#else

QImage ReadMetafile(const QByteArray&) {
    return {};
}

#endif

}  // namespace ormeau
