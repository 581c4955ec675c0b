#version 330 core
// Fill: group 0 "fill"; a full-viewport triangle from the vertex index. The entry points
// route every input to the output.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
} globals;

#ifdef RUV_VERTEX
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = ruv_clip(vec4(corner * 2.0 - 1.0, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
layout(location = 0) out vec4 frag_color;

void main() { frag_color = globals.fog_color; }
#endif
