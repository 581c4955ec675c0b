#version 330 core
// Terrain, cave ceiling and mirror: group 0 "terrain", group 1 "reflection"; per-vertex
// grid corners with their light. The entry points route every input to the output.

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

uniform usampler2D t_type;
uniform usampler2D t_shade;
uniform sampler2DArray t_grade;
uniform usampler2D t_tile_colors;
uniform usampler2D t_atlas;
uniform usampler2D t_angle;
uniform usampler2D t_height;
uniform sampler2D t_shore;
uniform sampler2D t_mirror;
uniform sampler2D t_sky;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in float light;
out vec4 v_probe;

void main() {
  ivec2 cell = ivec2(pos.xz);
  uvec4 planes = uvec4(texelFetch(t_type, cell, 0).r, texelFetch(t_shade, cell, 0).r,
                       texelFetch(t_angle, cell, 0).r, texelFetch(t_height, cell, 0).r);
  v_probe = vec4(planes) * light;
  gl_Position = ruv_clip(globals.view_proj * vec4(pos, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec4 v_probe;
layout(location = 0) out vec4 frag_color;

void main() {
  vec2 uv = gl_FragCoord.xy / globals.viewport.xy;
  uvec4 tiles = texelFetch(t_tile_colors, ivec2(0), 0) + texelFetch(t_atlas, ivec2(0), 0);
  vec4 colour = texture(t_grade, vec3(uv, 0.0)) + texelFetch(t_shore, ivec2(0), 0) +
                texture(t_mirror, uv) + texture(t_sky, uv);
  frag_color = colour * globals.fog_color + v_probe * globals.grade + vec4(tiles) * globals.lights[0] +
               vec4(globals.atlas);
}
#endif
