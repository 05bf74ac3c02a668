// PNG reading for the host's documents.
#include "image.h"

#include <png.h>

#include <cstring>

bool ReadPng(const std::string& hostPath, Picture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, hostPath.c_str())) {
    error = hostPath + ": " + image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    error = hostPath + ": the picture is empty or too large";
    return false;
  }
  image.format = PNG_FORMAT_RGB;  // alpha composed over the background below
  picture.width = LONG(image.width);
  picture.height = LONG(image.height);
  picture.stride = (picture.width * 3 + 3) & ~3;
  picture.bits.assign(size_t(picture.stride) * size_t(picture.height), 0xFF);
  png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, picture.bits.data(), picture.stride, nullptr)) {
    error = hostPath + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}
