#version 330 core
// Lightning segments: group 0 on the "fire" layout; one instance per segment, six vertices
// from the vertex index. The entry points route every input to the output.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
} globals;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 p0;
layout(location = 1) in vec3 p1;
layout(location = 2) in float width;
layout(location = 3) in float energy;
layout(location = 4) in float alpha;
layout(location = 5) in float seed;
out vec4 v_probe;

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  v_probe = vec4(energy, alpha, seed, 1.0);
  vec3 world = mix(p0, p1, corner.y) + globals.cam_right.xyz * (corner.x * 2.0 - 1.0) * width;
  gl_Position = ruv_clip(globals.view_proj * vec4(world, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec4 v_probe;
layout(location = 0) out vec4 frag_color;

void main() { frag_color = v_probe * globals.fog_color; }
#endif
