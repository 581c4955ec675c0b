#version 330 core
// Mirror blur: group 0 "blur"; a full-viewport triangle from the vertex index; fs_h and fs_v
// are the two directions. The entry points route every input to the output.

uniform sampler2D t_src;

#ifdef RUV_VERTEX
out vec2 v_uv;

void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = corner;
  gl_Position = ruv_clip(vec4(corner * 2.0 - 1.0, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

#if defined(RUV_ENTRY_fs_h)
void main() { frag_color = texture(t_src, v_uv); }
#elif defined(RUV_ENTRY_fs_v)
void main() { frag_color = texture(t_src, v_uv.yx); }
#else
#error unknown fragment entry point
#endif
#endif
