#version 330 core
// World sprites: group 0 "billboard", group 1 "reflection" (of which only the sky is read);
// one instance per sprite, six vertices from the vertex index. Pipelines "billboard" (opaque)
// and "billboard-blend" (translucent). The grade, fog, extinction and sky functions are the
// terrain shader's.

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

// Settings a pipeline may fix at compile time (pipeline constants; -1 reads the uniform): the
// pass arm and smooth textures, as in the terrain shader.
#ifndef BILLBOARD_ARM
#define BILLBOARD_ARM -1
#endif
#ifndef SMOOTH_TEXTURES
#define SMOOTH_TEXTURES -1
#endif

bool mirror_arm() { return BILLBOARD_ARM >= 0 ? BILLBOARD_ARM == 2 : globals.atlas.w == 2u; }
bool smooth_textures() { return SMOOTH_TEXTURES >= 0 ? SMOOTH_TEXTURES == 1 : globals.grade.y > 0.0; }

const float TAU = 6.283185307179586;
const float DEPTH_RANGE = 768.0;
const float CHAIN_BIAS = 0.25 / 768.0;
const float GRADE_N = 33.0;
const float GRADE_W = 1089.0;
const float GRADE_H = 2112.0;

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
out vec3 v_world;
out vec2 v_frac;
flat out vec4 v_frame;  // uv_pos, uv_size
flat out uvec2 v_flags;
flat out float v_alpha;
flat out float v_anchor_depth;

void main() {
  const vec2 corners[6] = vec2[6](vec2(-0.5, 0.0), vec2(0.5, 0.0), vec2(0.5, 1.0), vec2(-0.5, 0.0),
                                  vec2(0.5, 1.0), vec2(-0.5, 1.0));
  vec2 c = corners[gl_VertexID % 6];
  vec3 feet = pos;
  vec3 up = globals.bb_up.xyz;
  if (mirror_arm()) {  // the reflection hangs upside down below the water
    feet.y = -feet.y;
    up = -up;
  }
  float ox = c.x * size.x;
  float oy = c.y * size.y - 0.5 * size.y;
  float cr = cos(roll);
  float sr = sin(roll);
  float rx = ox * cr + oy * sr + (0.5 - anchor.x) * size.x;
  float ry = -ox * sr + oy * cr + (0.5 - anchor.y) * size.y;
  v_world = feet + globals.bb_right.xyz * rx + up * ry;
  gl_Position = ruv_clip(globals.view_proj * vec4(v_world, 1.0));
  v_frac = vec2(c.x + 0.5, 1.0 - c.y);
  v_frame = vec4(uv_pos, uv_size);
  v_flags = flags;
  v_alpha = alpha;
  vec2 tile_center = floor(pos.xz) + 0.5;
  v_anchor_depth = key >= 0.0
                       ? clamp(key / DEPTH_RANGE, 0.0, 0.999999)
                       : clamp((length(tile_center - globals.camera.xz) - 0.5) / DEPTH_RANGE - chain * CHAIN_BIAS,
                               0.0, 0.999999);
}
#endif

#ifdef RUV_FRAGMENT
in vec3 v_world;
in vec2 v_frac;
flat in vec4 v_frame;
flat in uvec2 v_flags;
flat in float v_alpha;
flat in float v_anchor_depth;
layout(location = 0) out vec4 frag_color;

float fog_amount(float dist) {
  float d = globals.camera.w;
  if (d <= 0.0) return 0.0;
  float d2 = d * d;
  return clamp((dist * dist - 0.5625 * d2) / (0.9025 * d2 - 0.5625 * d2), 0.0, 1.0);
}

vec3 sky_backdrop(vec3 world) {
  vec3 dir = normalize(world - globals.camera.xyz);
  if (mirror_arm()) dir.y = -dir.y;
  float az = atan(dir.x, -dir.z);
  float el = asin(clamp(dir.y, -1.0, 1.0));
  float scale = 1024.0 / TAU / 256.0;
  return textureLod(t_sky, vec2(az * scale, 1.0 - el * scale), 0.0).rgb;
}

vec3 grade_srgb(vec3 rgb, float row, int layer) {
  vec3 u = clamp(rgb, 0.0, 1.0) * 32.0;
  float b0 = min(floor(u.b), 31.0);
  float y = (row * GRADE_N + u.g + 0.5) / GRADE_H;
  float x0 = (b0 * GRADE_N + u.r + 0.5) / GRADE_W;
  vec3 s0 = textureLod(t_grade, vec3(x0, y, float(layer)), 0.0).rgb;
  vec3 s1 = textureLod(t_grade, vec3(x0 + GRADE_N / GRADE_W, y, float(layer)), 0.0).rgb;
  return mix(s0, s1, u.b - b0);
}

vec3 grade_linear(vec3 rgb, float row, int layer) {
  vec3 c = grade_srgb(rgb, row, layer);
  if (globals.grade.x > 0.0) c = mix(c, vec3((c.r + c.g + c.b) / 3.0), globals.grade.x);
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

void main() {
  vec2 uv_pos = v_frame.xy;
  vec2 uv_size = v_frame.zw;
  float fx = v_flags.x != 0u ? 1.0 - v_frac.x : v_frac.x;
  ivec2 lo = ivec2(uv_pos);
  ivec2 hi = lo + ivec2(uv_size) - 1;
  ivec2 nearest = lo + ivec2(min(int(fx * uv_size.x), int(uv_size.x) - 1),
                             min(int(v_frac.y * uv_size.y), int(uv_size.y) - 1));
  // Fragments melted into the sky, or fogged out in the mirror, go before any texel work.
  float dist = distance(v_world, globals.camera.xyz);
  float fog = fog_amount(dist);
  float ext = ruv_smoothstep(globals.bb_right.w, globals.bb_up.w, dist);
  if (ext >= 1.0 || (mirror_arm() && fog >= 1.0)) discard;
  vec3 src;
  if (smooth_textures()) {
    // Transparent texels lend no colour; the outline is the half-coverage contour.
    vec2 t = vec2(fx, v_frac.y) * uv_size - 0.5;
    ivec2 i0 = ivec2(floor(t));
    vec2 f = clamp((t - floor(t) - 0.5) * globals.grade.y + 0.5, 0.0, 1.0);
    vec3 acc = vec3(0.0);
    float cov = 0.0;
    for (int k = 0; k < 4; ++k) {
      ivec2 o = ivec2(k & 1, k >> 1);
      ivec2 p = min(max(lo + i0 + o, lo), hi);
      uvec4 texel = texelFetch(t_sprites, p, 0);
      float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
      float a = w * float(texel.a) / 255.0;
      acc += a * vec3(texel.rgb);
      cov += a;
    }
    if (cov < 0.5) discard;
    src = acc / (cov * 255.0);
  } else {
    uvec4 texel = texelFetch(t_sprites, nearest, 0);
    if (texel.a == 0u) discard;
    src = vec3(texel.rgb) / 255.0;
  }
  float shade = min(float(v_flags.y), 63.0);
  int layer = int(texelFetch(t_sprite_mat, nearest, 0).r & 1u);
  vec3 base = grade_linear(src, shade, layer);

  // The sky behind the fragment, looked up once for both blends toward it.
  vec3 backdrop = vec3(0.0);
  if (ext > 0.0 || (mirror_arm() && fog > 0.0)) backdrop = sky_backdrop(v_world);
  vec3 target = (mirror_arm() && fog > 0.0) ? backdrop : globals.fog_color.rgb;
  vec3 rgb = mix(base, target, fog);
  if (ext > 0.0) rgb = mix(rgb, backdrop, ext);
  frag_color = vec4(rgb, v_alpha);
  gl_FragDepth = min(v_anchor_depth, clamp(length(v_world.xz - globals.camera.xz) / DEPTH_RANGE, 0.0, 0.999999));
}
#endif
