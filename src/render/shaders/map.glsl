#version 330 core
// Overhead map and minimap: group 0 "map"; a quad of six vertices from the vertex index;
// fs_main draws the map, fs_fog its extent fog. The entry points route every input to the
// output.

layout(std140) uniform MapGlobals {
  vec4 rect;
  vec4 player;
  vec4 mode;
  vec4 fx;
} mg;

uniform sampler2D t_map;
uniform sampler2D t_sight;

#ifdef RUV_VERTEX
out vec2 v_uv;

void main() {
  const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                  vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
  v_uv = corners[gl_VertexID];
  gl_Position = ruv_clip(vec4(mg.rect.xy + v_uv * mg.rect.zw, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

vec4 probe() {
  return texelFetch(t_map, ivec2(0), 0) * mg.player + texture(t_sight, v_uv) * mg.mode + mg.fx;
}

#if defined(RUV_ENTRY_fs_main)
void main() { frag_color = probe(); }
#elif defined(RUV_ENTRY_fs_fog)
void main() { frag_color = probe().wzyx; }
#else
#error unknown fragment entry point
#endif
#endif
