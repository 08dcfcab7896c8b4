// Every picture: its name, its size and its painter, in one table (pictures.h).
#include "ui/pictures.h"

#include <array>
#include <cstddef>

#include "ui/pictures/painters.h"

namespace ormeau::ui {
namespace {

using namespace pictures;

// Every picture: its name, its size and what paints it, in the order of
// the Picture enumeration.
struct PictureEntry {
    Picture picture;
    std::string_view name;
    QSize size;
    QImage (*paint)();
};

constexpr PictureEntry kPictures[] = {
    {Picture::Toolbox, "toolbox", {51, 42}, PaintToolbox},
    {Picture::StatusLoaded, "status_loaded", {160, 18}, PaintStatusLoaded},
    {Picture::StatusEmpty, "status_empty", {160, 18}, PaintStatusEmpty},
    {Picture::WindowsFlag, "windows_flag", {24, 21}, PaintWindowsFlagPicture},
    {Picture::ApacheBanner, "apache_banner", {213, 60}, PaintApacheBanner},
    {Picture::FaceLoadHosts, "face_load_hosts", {164, 25}, PaintFaceLoadHosts},
    {Picture::FaceEmptyHosts, "face_empty_hosts", {149, 25}, PaintFaceEmptyHosts},
    {Picture::FaceAdd, "face_add", {60, 14}, PaintFaceAdd},
    {Picture::FaceSave, "face_save", {100, 16}, PaintFaceSave},
    {Picture::FaceQuit, "face_quit", {80, 16}, PaintFaceQuit},
    {Picture::FaceLaunchApache, "face_launch_apache", {173, 32}, PaintFaceLaunchApache},
    {Picture::FaceViewConfig, "face_view_config", {159, 32}, PaintFaceViewConfig},
    {Picture::FaceGenerate, "face_generate", {214, 32}, PaintFaceGenerate},
};

constexpr std::array<Picture, std::size(kPictures)> kAllPictures = [] {
    std::array<Picture, std::size(kPictures)> all{};
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A row out of the enumeration's order would give a picture another's
        // entry.
        if (static_cast<std::size_t>(kPictures[i].picture) != i) throw "kPictures out of order";
        all[i] = kPictures[i].picture;
    }
    return all;
}();

const PictureEntry& EntryOf(Picture which) {
    const auto i = static_cast<std::size_t>(which);
    if (i >= std::size(kPictures)) qFatal("picture %zu has no entry in kPictures", i);
    return kPictures[i];
}

}  // namespace

std::span<const Picture> AllPictures() {
    return kAllPictures;
}

QSize PictureSize(Picture which) {
    return EntryOf(which).size;
}

std::string_view PictureName(Picture which) {
    return EntryOf(which).name;
}

QImage PaintPicture(Picture which) {
    return EntryOf(which).paint();
}

}  // namespace ormeau::ui
