#version 330 core
// Supersample resolve: group 0 "ssaa"; a full-viewport triangle from the vertex index. The
// entry points route every input to the output.

uniform sampler2D scene_tex;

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

void main() { frag_color = texture(scene_tex, v_uv); }
#endif
