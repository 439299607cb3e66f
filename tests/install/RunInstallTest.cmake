# cmake -DBUILD_DIR=... -DCONSUMER_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -P RunInstallTest.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# Staged under DESTDIR, so that no install rule can reach the real system; the
# package finds its files relative to itself, so the staged tree works as is.
set(ENV{DESTDIR} "${WORK_DIR}/stage")
run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /opt/rovelin)
unset(ENV{DESTDIR})
set(prefix "${WORK_DIR}/stage/opt/rovelin")

# One public header per type, under include/rovelin/.
foreach(header Geometry ScrollPreset ScrollSmoother ScrollEvent ScrollEventStream FrameClockPlatform ScrollFrameClock)
  if(NOT EXISTS "${prefix}/include/rovelin/${header}.h")
    message(FATAL_ERROR "missing installed header rovelin/${header}.h")
  endif()
endforeach()

# Only the scratch prefix may supply the package: not the build tree, not a
# package registry, not the system.
run("configuring the consumer" ${CMAKE_COMMAND}
  -S "${CONSUMER_SOURCE_DIR}" -B "${WORK_DIR}/consumer-build" -G "${GENERATOR}"
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
string(FIND "${output}" "from ${prefix}/" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the consumer found Rovelin elsewhere:\n${output}")
endif()
run("building the consumer" ${CMAKE_COMMAND} --build "${WORK_DIR}/consumer-build")

foreach(program rovelin-consumer-core rovelin-consumer-events)
  run("running ${program}" "${WORK_DIR}/consumer-build/${program}")
  if(NOT output MATCHES "ok")
    message(FATAL_ERROR "${program} printed: ${output}")
  endif()
  message(STATUS "${program}: ${output}")
endforeach()
