#pragma once
// The GLSL sources under src/render/shaders/, embedded at build time: one per shader module
// and the prelude that the GPU layer puts in front of every stage.
#include <span>
#include <string_view>

namespace ruv::render {

struct ShaderSource {
  std::string_view name;  // the file name without ".glsl"
  std::string_view text;
};

std::span<const ShaderSource> shader_sources();
// The text of the named source; empty when there is none.
std::string_view shader_source(std::string_view name);

}  // namespace ruv::render
