# Every GLSL source compiles under glslang's reference front end, for every entry point, as the
# GPU layer composes it (the driver's compiler is exercised by RenderGpuShaders). Without
# glslangValidator (scripts/setup-deps.sh installs it) the tests are listed but not run.
find_program(RUV_GLSLANG glslangValidator)
if(NOT RUV_GLSLANG)
  message(NOTICE "note: glslangValidator not found: the RenderGpuGlsl tests are listed but not run")
endif()
file(GLOB glsl_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/render/shaders/*.glsl)
foreach(source ${glsl_sources})
  get_filename_component(name ${source} NAME_WE)
  if(name STREQUAL "prelude")
    continue()
  endif()
  add_test(NAME RenderGpuGlsl.${name}
           COMMAND ${CMAKE_COMMAND} -DGLSLANG=${RUV_GLSLANG} -DSOURCE=${source}
                   -DPRELUDE=${PROJECT_SOURCE_DIR}/src/render/shaders/prelude.glsl
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/glsl
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/glsl_check.cmake)
  if(NOT RUV_GLSLANG)
    set_tests_properties(RenderGpuGlsl.${name} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
