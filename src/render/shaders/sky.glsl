#version 330 core
// Sky: group 0 "sky"; a full-viewport triangle from the vertex index. The entry points route
// every input to the output.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
} globals;

uniform sampler2D t_sky;

#ifdef RUV_VERTEX
out vec2 v_ndc;

void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_ndc = corner * 2.0 - 1.0;
  gl_Position = ruv_clip(vec4(v_ndc, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_ndc;
layout(location = 0) out vec4 frag_color;

void main() {
  vec3 ray = globals.cam_right.xyz * v_ndc.x + globals.cam_up.xyz * v_ndc.y;
  frag_color = texture(t_sky, ray.xz) * globals.fog_color + globals.camera;
}
#endif
