# The test eye-tracker plug-ins, one variant each, in one folder: <build>/tests/eyetrackers.
# The tests load every variant; the eye-tracker example runs with "good", which the release build
# makes too, so that its player never loads a plug-in of the sanitized build.
set(ZT_TEST_EYETRACKERS_DIR ${CMAKE_BINARY_DIR}/tests/eyetrackers)
function(zt_add_test_eyetracker variant)
  set(plugin zt_tracker_${variant})
  add_library(${plugin} MODULE ${PROJECT_SOURCE_DIR}/tests/helpers/TestEyeTracker.cpp)
  string(TOUPPER ${variant} upper)
  target_compile_definitions(${plugin} PRIVATE ZT_TRACKER_${upper})
  target_include_directories(${plugin} PRIVATE ${PROJECT_SOURCE_DIR}/ZTRuntime)
  target_link_libraries(${plugin} PRIVATE Qt5::Core Qt5::Gui)
  set_target_properties(${plugin} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ZT_TEST_EYETRACKERS_DIR})
endfunction()
