# The usual hardening of Debian's programs, for everything we build:
#   -fstack-protector-strong      a canary in every function with a local array
#   -D_FORTIFY_SOURCE=2           checked string and memory calls; needs the
#                                 optimiser, so not in Debug (-O0) builds, nor
#                                 under the sanitizers, which check those calls
#                                 themselves
#   PIE, -z relro -z now          position-independent programs whose
#                                 relocations are all bound at start and then
#                                 made read-only (full RELRO, BIND_NOW)
option(ROVELIN_HARDENING "Build with stack protector, _FORTIFY_SOURCE, PIE and full RELRO" ON)

if(ROVELIN_HARDENING)
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "PIE is not supported here: ${pie_output}")
  endif()

  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro,-z,now)

  if(NOT ROVELIN_SANITIZE)
    # A toolchain that defines it already would warn about the redefinition.
    set(fortify -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    if(CMAKE_CONFIGURATION_TYPES)
      add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${fortify}>")
    elseif(CMAKE_BUILD_TYPE)
      string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
      set(optimise "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
      if(optimise MATCHES "(^| )-O([1-3sz]|fast|g)?( |$)" AND NOT optimise MATCHES "(^| )-O0( |$)")
        add_compile_options(${fortify})
      else()
        message(STATUS "_FORTIFY_SOURCE is off: the ${CMAKE_BUILD_TYPE} build does not optimise")
      endif()
    endif()
  endif()
endif()
