# Writes OUTPUT, a C++ source defining ruv::render::shader_sources() with the text of every
# file in SOURCES (a list of .glsl paths), each named by its file name without extension.
set(delimiter "ruv_glsl")
set(body "")
foreach(path ${SOURCES})
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw-string delimiter )${delimiter}\"")
  endif()
  string(APPEND body "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
set(content "// Generated from src/render/shaders/*.glsl by embed.cmake; do not edit.
#include \"render/shader_sources.hpp\"

#include <string_view>

namespace ruv::render {

namespace {
constexpr ShaderSource sources[] = {
${body}};
}  // namespace

std::span<const ShaderSource> shader_sources() { return sources; }

std::string_view shader_source(std::string_view name) {
  for (const auto& source : sources) {
    if (source.name == name) return source.text;
  }
  return {};
}

}  // namespace ruv::render
")
file(WRITE ${OUTPUT} "${content}")
