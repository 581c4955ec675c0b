#version 330 core
// World sprites: group 0 "billboard", group 1 "reflection"; one instance per sprite, six
// vertices from the vertex index. The entry points route every input to the output.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
  vec4 bb_right;
  vec4 bb_up;
  vec4 viewport;
  vec4 lights[16];
  vec4 grade;
} globals;

uniform usampler2D t_sprites;
uniform sampler2DArray t_grade;
uniform usampler2D t_sprite_mat;
uniform sampler2D t_mirror;
uniform sampler2D t_sky;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 size;
layout(location = 2) in vec2 uv_pos;
layout(location = 3) in vec2 uv_size;
layout(location = 4) in uvec2 flags;
layout(location = 5) in float alpha;
layout(location = 6) in float chain;
layout(location = 7) in float roll;
layout(location = 8) in float key;
layout(location = 9) in vec2 anchor;
out vec4 v_probe;
out vec2 v_uv;

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  v_uv = uv_pos + corner * uv_size;
  v_probe = vec4(alpha, chain, roll, key) + vec4(flags, anchor);
  vec3 world = pos + globals.bb_right.xyz * (corner.x - anchor.x) * size.x +
               globals.bb_up.xyz * (corner.y - anchor.y) * size.y;
  gl_Position = ruv_clip(globals.view_proj * vec4(world, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec4 v_probe;
in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

void main() {
  ivec2 texel = ivec2(v_uv);
  uvec4 sprite = texelFetch(t_sprites, texel, 0) + texelFetch(t_sprite_mat, texel, 0);
  vec2 uv = gl_FragCoord.xy / globals.viewport.xy;
  frag_color = vec4(sprite) * texture(t_grade, vec3(uv, 1.0)) + texture(t_mirror, uv) + texture(t_sky, uv) +
               v_probe * globals.fog_color;
}
#endif
