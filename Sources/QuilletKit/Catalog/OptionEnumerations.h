/*
 * Defines small enumerations for task options and gives each one a RawValues specialization with
 * its case names and type name. The names stand in the order of the cases, one for each, so a case
 * that is added, renamed or moved needs the same change in both places.
 */
#pragma once

#include <array>
#include <string_view>

#include "Core/RawEnumeration.h"

namespace Quillet {

// The simple enumerations inside task options. Their stored form is the case name (rawValue,
// fromRawValue, allCases in RawEnumeration.h).

enum class ImageFormat { png, jpeg, tiff, heic };
enum class ImageTransform { clockwise, halfTurn, counterclockwise, mirrorHorizontal, mirrorVertical };
enum class VideoQuality { compact, balanced, highest };
enum class AudioFormat { m4a, wav };
enum class NameCase { unchanged, lowercase, uppercase };
enum class OrganizationRule { fileType, modifiedMonth };

template <> struct RawValues<ImageFormat>
{
    static constexpr std::array<std::string_view, 4> names = {"png", "jpeg", "tiff", "heic"};
    static constexpr std::string_view typeName = "ImageFormat";
};

template <> struct RawValues<ImageTransform>
{
    // The size is written out by hand. A sixth name does not compile until it is raised, but
    // raising it without adding a name compiles and leaves an empty name at the end.
    static constexpr std::array<std::string_view, 5> names
        = {"clockwise", "halfTurn", "counterclockwise", "mirrorHorizontal", "mirrorVertical"};
    static constexpr std::string_view typeName = "ImageTransform";
};

template <> struct RawValues<VideoQuality>
{
    static constexpr std::array<std::string_view, 3> names = {"compact", "balanced", "highest"};
    static constexpr std::string_view typeName = "VideoQuality";
};

template <> struct RawValues<AudioFormat>
{
    static constexpr std::array<std::string_view, 2> names = {"m4a", "wav"};
    static constexpr std::string_view typeName = "AudioFormat";
};

// Names are the stored form, so renaming a case also changes what is written and read for it.
template <> struct RawValues<NameCase>
{
    static constexpr std::array<std::string_view, 3> names = {"unchanged", "lowercase", "uppercase"};
    static constexpr std::string_view typeName = "NameCase";
};

template <> struct RawValues<OrganizationRule>
{
    static constexpr std::array<std::string_view, 2> names = {"fileType", "modifiedMonth"};
    static constexpr std::string_view typeName = "OrganizationRule";
};

} // namespace Quillet
