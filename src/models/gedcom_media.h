#pragma once
// A person's media links and the two forms of a picture's frame: fractional
// insets (MediaCrop) and the pixel form GEDCOM states (PixelCrop).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/field_change.h"
#include "models/model_json.h"

// A frame as insets from the four edges, each a fraction of the picture's width
// (left, right) or height (top, bottom); 0 means no cut at that edge.
class MediaCrop {
 public:
  struct Fields {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
  };

  MediaCrop() = default;
  explicit MediaCrop(Fields fields) : f_(fields) {}

  double left() const { return f_.left; }
  double top() const { return f_.top; }
  double right() const { return f_.right; }
  double bottom() const { return f_.bottom; }

  // The crop of a rectangle (pixels) on a picture of the given whole-pixel size:
  // each inset clamped to [0, 0.999999] and rounded to six decimals.
  static MediaCrop ofRect(std::int64_t imageWidth, std::int64_t imageHeight, double left, double top,
                          double width, double height);

  // Equal when the four numbers are equal (a NaN equals nothing).
  friend bool operator==(const MediaCrop& a, const MediaCrop& b) {
    return a.f_.left == b.f_.left && a.f_.top == b.f_.top && a.f_.right == b.f_.right &&
           a.f_.bottom == b.f_.bottom;
  }
  std::size_t hash() const;

  // "MediaCrop(l 0.1, t 0.1, r 0.1, b 0.1)", for diagnostics.
  std::string toString() const;

  // JSON form: each inset greater than 0 (model_json.cpp).
  ModelJson toJson() const;
  // A missing inset is 0; throws ModelJsonException on one that is not a number.
  static MediaCrop fromJson(const ModelJson& object);

 private:
  Fields f_;
};

template <>
struct std::hash<MediaCrop> {
  std::size_t operator()(const MediaCrop& crop) const noexcept { return crop.hash(); }
};

// A frame in pixels as the GEDCOM CROP structure states it; an absent value is
// not stated (top and left then mean 0, height and width the rest of the picture).
class PixelCrop {
 public:
  struct Fields {
    std::optional<std::int64_t> top{};
    std::optional<std::int64_t> left{};
    std::optional<std::int64_t> height{};
    std::optional<std::int64_t> width{};
  };

  PixelCrop() = default;
  explicit PixelCrop(Fields fields) : f_(fields) {}

  const std::optional<std::int64_t>& top() const { return f_.top; }
  const std::optional<std::int64_t>& left() const { return f_.left; }
  const std::optional<std::int64_t>& height() const { return f_.height; }
  const std::optional<std::int64_t>& width() const { return f_.width; }

  // The pixel form of `crop` on a picture of that size; nothing when the frame
  // keeps less than one pixel in either direction.
  static std::optional<PixelCrop> of(const MediaCrop& crop, std::int64_t width, std::int64_t height);

  // The fractional form on a picture of that size; nothing for a picture size
  // that is not positive, a frame outside the picture, or one that cuts nothing.
  std::optional<MediaCrop> toFractions(std::int64_t width, std::int64_t height) const;

  // The GEDCOM lines of the CROP structure at `level`: "<level> CROP", then the
  // stated values as "<level+1> TOP|LEFT|HEIGHT|WIDTH <n>".
  std::vector<std::string> lines(int level) const;

  // JSON form: each stated value as an integer (model_json.cpp).
  ModelJson toJson() const;
  // Throws ModelJsonException on a value that is not an integer.
  static PixelCrop fromJson(const ModelJson& object);

  friend bool operator==(const PixelCrop& a, const PixelCrop& b) {
    return a.f_.top == b.f_.top && a.f_.left == b.f_.left && a.f_.height == b.f_.height &&
           a.f_.width == b.f_.width;
  }

 private:
  Fields f_;
};

// Bytes carried in memory, shared between copies; null when there are none.
using SharedBytes = std::shared_ptr<const std::string>;

// One media link of a person. Immutable; copies share their data.
class GedcomMedia {
 public:
  struct Fields {
    std::string file{};
    std::optional<std::string> form{};
    std::optional<std::string> title{};
    std::optional<std::string> key{};
    std::optional<std::string> mediaType{};
    std::optional<std::string> digest{};
    SharedBytes bytes{};
    SharedBytes preview{};
    std::optional<MediaCrop> crop{};
    std::optional<PixelCrop> pixelCrop{};
    bool primary = false;
    std::optional<std::string> linkTitle{};
    std::optional<std::string> linkNote{};
    // Raw lines of the person's OBJE link that the fields above do not hold
    // (a caption NOTE, dates, types), kept with the entry through its copies
    // and written after its modelled lines.
    std::vector<std::string> linkLines{};
  };

  GedcomMedia();
  explicit GedcomMedia(Fields fields);

  const Fields& fields() const { return *d_; }
  const std::string& file() const { return d_->file; }
  const std::optional<std::string>& form() const { return d_->form; }
  const std::optional<std::string>& title() const { return d_->title; }
  const std::optional<std::string>& key() const { return d_->key; }
  const std::optional<std::string>& mediaType() const { return d_->mediaType; }
  const std::optional<std::string>& digest() const { return d_->digest; }
  const SharedBytes& bytes() const { return d_->bytes; }
  const SharedBytes& preview() const { return d_->preview; }
  const std::optional<MediaCrop>& crop() const { return d_->crop; }
  const std::optional<PixelCrop>& pixelCrop() const { return d_->pixelCrop; }
  bool primary() const { return d_->primary; }
  const std::optional<std::string>& linkTitle() const { return d_->linkTitle; }
  const std::optional<std::string>& linkNote() const { return d_->linkNote; }
  const std::vector<std::string>& linkLines() const { return d_->linkLines; }

  // Whether the media is a picture: by the media type when it names one
  // ("type/subtype"), else by the form or the file's extension.
  bool isImage() const;
  // The file is a web address (http:// or https://).
  bool isUrl() const;
  // The title, else the file's last path segment, else the file, else the key.
  std::string displayName() const;
  // The path under which the GEDCOM writer names the file: the file itself, or
  // "media/<key or file>.<extension>" when the file is blank.
  std::string exportPath() const;
  // The file extension (no dot) of a carried file of that media type, from
  // the one table of known types ("image/jpeg" gives "jpeg", "image/tiff"
  // "tif"); nothing for a type not in the table.
  static std::optional<std::string_view> extensionOfType(std::string_view mediaType);

  // "sha256:" and the lower-case hexadecimal SHA-256 of the bytes.
  static std::string digestOf(std::string_view bytes);

  // The frame to apply to a picture of that size: the fractional crop, else the
  // pixel crop in fractions, else nothing.
  std::optional<MediaCrop> cropFor(std::int64_t width, std::int64_t height) const;

  // A copy with that fractional crop and no pixel crop; a crop that is absent or
  // cuts nothing on every edge is stored as absent.
  GedcomMedia withCrop(const std::optional<MediaCrop>& crop) const;
  // A copy with a new title; nothing clears it.
  GedcomMedia withTitle(std::optional<std::string> title) const;
  GedcomMedia withPrimary(bool primary) const;
  GedcomMedia withDigest(std::string digest) const;
  GedcomMedia withPreview(SharedBytes preview) const;

  // JSON form; bytes and preview are never written (model_json.cpp).
  ModelJson toJson() const;
  // Throws ModelJsonException on a value of the wrong type; "crop" and
  // "pixelCrop" are read only when they hold objects, and "primary" only
  // counts when it is the JSON value true.
  static GedcomMedia fromJson(const ModelJson& object);

 private:
  struct CopyOptions {
    FieldChange<MediaCrop> crop{};
    FieldChange<PixelCrop> pixelCrop{};
    FieldChange<std::string> title{};
    std::optional<std::string> digest{};
    SharedBytes preview{};
    std::optional<bool> primary{};
  };
  GedcomMedia copy(CopyOptions options) const;

  std::shared_ptr<const Fields> d_;
};
