/*
 * Converts picture crops between fractions of a side and whole pixels, and answers questions about
 * a media entry such as its kind, shown name and export path. A MediaCrop holds the share cut from
 * each side; PixelCrop::of turns it into a frame for a given picture size, and toFractions goes
 * back. A GedcomMedia holds its fields behind a shared pointer to const, so the with... methods go
 * through copy(), which changes a private copy of the fields and wraps it in a new object.
 */
#include "models/gedcom_media.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"

namespace {

// Below 1, so that no single inset takes away a whole side, and with six decimals, so that
// rounding to millionths cannot lift it to 1.
constexpr double kMaxInset = 0.999999;

// Rounds to six decimals, halves away from zero.
double roundToMillionths(double value) { return std::round(value * 1'000'000.0) / 1'000'000.0; }

// Clamps an inset to [0, 0.999999]; a NaN inset (from a zero picture size)
// cuts nothing.
double clampInset(double value) {
  // std::clamp would let a NaN through, since comparisons with NaN are false.
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, kMaxInset);
}

// The largest integer not above x + 0.5, for an inset in pixels; an inset of 0
// or less (or NaN) gives 0.
double roundHalfUp(double inset, double size) {
  // Written as a negation so that NaN ends here too. An inset of 0.25 on 10 pixels is 2.5 and
  // gives 3.
  if (!(inset > 0)) return 0;
  return std::floor(inset * size + 0.5);
}

// Converting a double outside the range of the integer type is undefined, so the bounds are tested
// first. 2^63 itself does not fit, hence >=, while -2^63 does, hence the strict < below.
std::int64_t saturatingInt64(double value) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Shortest text that reads back as the same number, with ".0" after a whole number.
std::string cropNumber(double value) {
  std::string text = base::formatDoubleShortest(value);
  // Only a text made of digits and signs gets the suffix: 0 becomes "0.0", while 0.25 already has
  // its point.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

bool isBlank(std::string_view text) { return base::trimView(text).empty(); }

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, which then simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

struct TypeExtension {
  std::string_view mediaType;
  std::string_view extension;
};

// extensionOfType compares these types exactly, without trimming or changing case.
constexpr std::array<TypeExtension, 12> kExtensions{{
    {"image/jpeg", "jpeg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/tiff", "tif"},
    {"image/webp", "webp"},
    {"application/pdf", "pdf"},
    {"audio/wav", "wav"},
    {"audio/mpeg", "mp3"},
    {"video/mp4", "mp4"},
    {"text/plain", "txt"},
    {"text/html", "htm"},
}};

// Lower case and without a dot, the form isImage() brings an extension into before it searches
// here.
constexpr std::array<std::string_view, 9> kImageExtensions{"jpg",  "jpeg", "png", "gif", "bmp",
                                                            "webp", "tif",  "tiff", "heic"};

}  // namespace

// ---- MediaCrop ----

MediaCrop MediaCrop::ofRect(std::int64_t imageWidth, std::int64_t imageHeight, double left, double top,
                            double width, double height) {
  // A frame of 100 by 80 at (50, 10) in a picture of 200 by 100 gives left 0.25, top 0.1, right
  // 0.25 and bottom 0.1. A frame reaching past an edge gives a negative inset there, which is
  // clamped to 0.
  const auto w = static_cast<double>(imageWidth);
  const auto h = static_cast<double>(imageHeight);
  const auto inset = [](double value) { return roundToMillionths(clampInset(value)); };
  return MediaCrop(Fields{
      .left = inset(left / w),
      .top = inset(top / h),
      .right = inset((w - left - width) / w),
      .bottom = inset((h - top - height) / h),
  });
}

std::size_t MediaCrop::hash() const {
  // -0.0 equals 0.0, so both must hash alike.
  const auto part = [](double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); };
  std::size_t seed = 0;
  for (const double value : {f_.left, f_.top, f_.right, f_.bottom}) {
    // Mixing in the shifted seed makes the order of the sides count, so swapping left and right
    // generally changes the hash.
    seed ^= part(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

std::string MediaCrop::toString() const {
  return "MediaCrop(l " + cropNumber(f_.left) + ", t " + cropNumber(f_.top) + ", r " + cropNumber(f_.right) +
         ", b " + cropNumber(f_.bottom) + ")";
}

// ---- PixelCrop ----

std::optional<PixelCrop> PixelCrop::of(const MediaCrop& crop, std::int64_t width, std::int64_t height) {
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  const double l = roundHalfUp(crop.left(), w);
  const double t = roundHalfUp(crop.top(), h);
  const double r = roundHalfUp(crop.right(), w);
  const double b = roundHalfUp(crop.bottom(), h);
  // At least one pixel must remain in each direction. This also turns away a picture size of zero
  // or less.
  if (!(w - l - r >= 1) || !(h - t - b >= 1)) return std::nullopt;
  Fields fields;
  if (t >= 1) fields.top = saturatingInt64(t);
  if (l >= 1) fields.left = saturatingInt64(l);
  // Height and width are stated only when something is cut at the bottom or right. Insets of left
  // 0.25, right 0.25 and bottom 0.1 on 200 by 100 give left 50, width 100 and height 90, with no
  // top. If no inset reaches one pixel, the result is a crop with all four values absent.
  if (b >= 1) fields.height = saturatingInt64(h - t - b);
  if (r >= 1) fields.width = saturatingInt64(w - l - r);
  return PixelCrop(fields);
}

std::optional<MediaCrop> PixelCrop::toFractions(std::int64_t width, std::int64_t height) const {
  if (width <= 0 || height <= 0) return std::nullopt;
  // Wide integers, so that no sum or difference of stated values can overflow.
  using Wide = __int128;
  const Wide pictureWidth = width;
  const Wide pictureHeight = height;
  const Wide left = f_.left.value_or(0);
  const Wide top = f_.top.value_or(0);
  // An absent width means the frame runs to the right edge: left 50 in a picture 200 wide leaves
  // 150, and so no cut on the right.
  const Wide frameWidth = f_.width ? Wide{*f_.width} : pictureWidth - left;
  const Wide frameHeight = f_.height ? Wide{*f_.height} : pictureHeight - top;
  if (left < 0 || top < 0 || frameWidth <= 0 || frameHeight <= 0) return std::nullopt;
  const Wide rightCut = pictureWidth - left - frameWidth;
  const Wide bottomCut = pictureHeight - top - frameHeight;
  // A frame that sticks out of the picture is refused, not trimmed: left 150 and width 100 in a
  // picture 200 wide gives a right cut of -50.
  if (rightCut < 0 || bottomCut < 0) return std::nullopt;
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  const MediaCrop crop(MediaCrop::Fields{
      .left = roundToMillionths(static_cast<double>(left) / w),
      .top = roundToMillionths(static_cast<double>(top) / h),
      .right = roundToMillionths(static_cast<double>(rightCut) / w),
      .bottom = roundToMillionths(static_cast<double>(bottomCut) / h),
  });
  // A crop that cuts nothing is reported as absent. That includes cuts lost in rounding, such as
  // one pixel of 3,000,000.
  if (crop.left() == 0 && crop.top() == 0 && crop.right() == 0 && crop.bottom() == 0) return std::nullopt;
  return crop;
}

std::vector<std::string> PixelCrop::lines(int level) const {
  // Widened before adding 1, so that the largest int does not overflow. For level 2 the lines read
  // "2 CROP", then "3 TOP 10" and so on for the values present.
  const std::string sub = base::formatInt(static_cast<std::int64_t>(level) + 1);
  std::vector<std::string> out;
  out.push_back(base::formatInt(level) + " CROP");
  const auto add = [&](const char* tag, const std::optional<std::int64_t>& value) {
    if (value) out.push_back(sub + " " + tag + " " + base::formatInt(*value));
  };
  add("TOP", f_.top);
  add("LEFT", f_.left);
  add("HEIGHT", f_.height);
  add("WIDTH", f_.width);
  return out;
}

// ---- GedcomMedia ----

GedcomMedia::GedcomMedia() : GedcomMedia(Fields{}) {}

GedcomMedia::GedcomMedia(Fields fields) : d_(std::make_shared<const Fields>(std::move(fields))) {}

bool GedcomMedia::isImage() const {
  if (d_->mediaType) {
    const std::string type = base::toLowerFull(base::trimView(*d_->mediaType));
    // A full media type decides alone: "application/pdf" is no image even if the file name ends in
    // ".jpg". A type without a slash is passed over in favour of the form or the file name.
    if (type.find('/') != std::string::npos) return startsWith(type, "image/");
  }
  std::string extension;
  // A stated form wins over the file name's ending, which is consulted only when the form is
  // absent or blank.
  if (d_->form && !isBlank(*d_->form)) {
    extension = base::toLowerFull(base::trimView(*d_->form));
  } else {
    const auto dot = d_->file.rfind('.');
    if (dot == std::string::npos) return false;
    extension = base::toLowerFull(std::string_view(d_->file).substr(dot + 1));
  }
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

bool GedcomMedia::isUrl() const {
  const std::string file = base::toLowerFull(base::trimView(d_->file));
  return startsWith(file, "http://") || startsWith(file, "https://");
}

std::string GedcomMedia::displayName() const {
  if (d_->title) {
    std::string title = base::trim(*d_->title);
    if (!title.empty()) return title;
  }
  std::string file = base::trim(d_->file);
  std::string slashed = file;
  // Backslashes are treated as separators too, so a Windows path is also cut down to its last
  // part.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const auto slash = slashed.rfind('/');
  std::string last = slash == std::string::npos ? slashed : slashed.substr(slash + 1);
  if (!last.empty()) return last;
  // Reached when the path ends in a separator: "photos/" has no last part and is shown whole.
  if (!file.empty()) return file;
  return d_->key.value_or(std::string());
}

std::string GedcomMedia::exportPath() const {
  // The blank test ignores surrounding spaces, but the path is returned untrimmed.
  if (!isBlank(d_->file)) return d_->file;
  std::string extension = "bin";
  const std::optional<std::string_view> known = d_->mediaType ? extensionOfType(*d_->mediaType) : std::nullopt;
  if (known) {
    extension = std::string(*known);
  } else if (d_->form && !isBlank(*d_->form)) {
    extension = base::trim(*d_->form);
  }
  // The key "k1" with type "image/png" gives "media/k1.png". With no key, no known type and no
  // form it is "media/file.bin".
  return "media/" + d_->key.value_or("file") + "." + extension;
}

std::optional<std::string_view> GedcomMedia::extensionOfType(std::string_view mediaType) {
  for (const auto& entry : kExtensions) {
    if (entry.mediaType == mediaType) return entry.extension;
  }
  return std::nullopt;
}

std::string GedcomMedia::digestOf(std::string_view bytes) { return "sha256:" + base::sha256Hex(bytes); }

std::optional<MediaCrop> GedcomMedia::cropFor(std::int64_t width, std::int64_t height) const {
  // Stored fractions win over a pixel frame and do not depend on the picture size passed in.
  if (d_->crop) return d_->crop;
  if (d_->pixelCrop) return d_->pixelCrop->toFractions(width, height);
  return std::nullopt;
}

GedcomMedia GedcomMedia::copy(CopyOptions options) const {
  Fields fields = *d_;
  fields.crop = options.crop.applyTo(fields.crop);
  fields.pixelCrop = options.pixelCrop.applyTo(fields.pixelCrop);
  fields.title = options.title.applyTo(fields.title);
  // For the digest, the preview and the primary flag an absent option means keep, unlike the three
  // above, which can also be cleared.
  if (options.digest) fields.digest = std::move(options.digest);
  if (options.preview) fields.preview = std::move(options.preview);
  if (options.primary) fields.primary = *options.primary;
  return GedcomMedia(std::move(fields));
}

GedcomMedia GedcomMedia::withCrop(const std::optional<MediaCrop>& crop) const {
  // A crop without a positive inset is treated as no crop. The pixel frame is cleared in either
  // case, since cropFor() would otherwise fall back to the old frame after a crop is removed.
  const bool cuts = crop && (crop->left() > 0 || crop->top() > 0 || crop->right() > 0 || crop->bottom() > 0);
  return copy(CopyOptions{
      .crop = cuts ? FieldChange<MediaCrop>::set(*crop) : FieldChange<MediaCrop>::clear(),
      .pixelCrop = FieldChange<PixelCrop>::clear(),
  });
}

// An absent title removes the stored one, so displayName() falls back to the file name.
GedcomMedia GedcomMedia::withTitle(std::optional<std::string> title) const {
  return copy(CopyOptions{.title = FieldChange<std::string>::setOrClear(std::move(title))});
}

// Changes the flag of this entry alone; other entries and the order of a person's list are left to
// the caller.
GedcomMedia GedcomMedia::withPrimary(bool primary) const { return copy(CopyOptions{.primary = primary}); }

GedcomMedia GedcomMedia::withDigest(std::string digest) const {
  return copy(CopyOptions{.digest = std::move(digest)});
}

GedcomMedia GedcomMedia::withPreview(SharedBytes preview) const {
  return copy(CopyOptions{.preview = std::move(preview)});
}
