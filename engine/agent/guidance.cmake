# The motion-design guidance documents, compiled into the engine.
#
# The Markdown files under assets/skills/ are the only copy of the texts: the desktop program
# serves them under "/skills/" from its asset table, and this file turns them into the table
# behind qm::agent::guidanceDocuments() (engine/agent/guidance_documents.h), natively and in
# WebAssembly alike. Two modes:
#   include(guidance.cmake)   defines the library qm_engine_agent_guidance (and its test);
#   cmake -P guidance.cmake   writes the generated source (the build runs this, see below).

# The documents in the order the guidance tool lists them, overview first:
# "<section key>|<URI>|<title>|<description>". The file of a document is its URI without
# "quillmote://skills/", below assets/skills/.
set(QM_GUIDANCE_DOCUMENTS
  "overview|quillmote://skills/quillmote-motion-design/SKILL.md|QuillMote motion design skill|Plan, draw, animate, and review in the editor."
  "direction|quillmote://skills/quillmote-motion-design/references/direction.md|Motion direction|Intent, motion personality, animation principles, and property choices."
  "timing|quillmote://skills/quillmote-motion-design/references/timing.md|Timing and choreography|Frame conversion, durations, easing, stagger, and seamless loops."
  "recipes|quillmote://skills/quillmote-motion-design/references/recipes.md|Editable animation recipes|Frame-by-frame approaches for entrances, feedback, loaders, and mask reveals."
  "review|quillmote://skills/quillmote-motion-design/references/review.md|Review and troubleshooting|Inspect frames and resolve visual, timeline, and tool issues in QuillMote."
  "playful|quillmote://skills/quillmote-playful-animation/SKILL.md|Playful animation|Animate original mascots and objects with clear reactions, elastic timing, and idle loops."
  "pseudo-3d|quillmote://skills/quillmote-pseudo-3d/SKILL.md|Pseudo-3D motion graphics|Create spatial vector scenes, isometric objects, exploded views, and technical motion.")
set(QM_GUIDANCE_URI_PREFIX "quillmote://skills/")

# Splits one entry of the list above into <prefix>_ID, _URI, _TITLE, _DESCRIPTION and _FILE
# (the path below the skills folder).
function(qm_guidance_fields entry prefix)
  string(REPLACE "|" ";" fields "${entry}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "guidance document entry needs four fields: ${entry}")
  endif()
  list(GET fields 0 id)
  list(GET fields 1 uri)
  list(GET fields 2 title)
  list(GET fields 3 description)
  string(LENGTH "${QM_GUIDANCE_URI_PREFIX}" prefix_length)
  string(SUBSTRING "${uri}" 0 ${prefix_length} uri_start)
  if(NOT uri_start STREQUAL QM_GUIDANCE_URI_PREFIX)
    message(FATAL_ERROR "guidance document URI must begin with ${QM_GUIDANCE_URI_PREFIX}: ${uri}")
  endif()
  string(SUBSTRING "${uri}" ${prefix_length} -1 file)
  set(${prefix}_ID "${id}" PARENT_SCOPE)
  set(${prefix}_URI "${uri}" PARENT_SCOPE)
  set(${prefix}_TITLE "${title}" PARENT_SCOPE)
  set(${prefix}_DESCRIPTION "${description}" PARENT_SCOPE)
  set(${prefix}_FILE "${file}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # Script mode: -DQM_SKILLS_DIR=<assets/skills> -DQM_GUIDANCE_OUTPUT=<generated .cpp>.
  if(NOT QM_SKILLS_DIR OR NOT QM_GUIDANCE_OUTPUT)
    message(FATAL_ERROR "usage: cmake -DQM_SKILLS_DIR=<dir> -DQM_GUIDANCE_OUTPUT=<file> -P guidance.cmake")
  endif()

  # Read every document first: the raw-string delimiter must be one that occurs in none of them.
  set(index 0)
  set(all_text "")
  foreach(entry IN LISTS QM_GUIDANCE_DOCUMENTS)
    qm_guidance_fields("${entry}" doc)
    set(path "${QM_SKILLS_DIR}/${doc_FILE}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "guidance document ${doc_ID} is missing: ${path}")
    endif()
    file(READ "${path}" text)
    file(SIZE "${path}" file_size)
    string(LENGTH "${text}" text_size)
    # file(READ) drops carriage returns and stops at a NUL byte; either would make the compiled
    # text differ from the file, so both are refused.
    if(NOT file_size EQUAL text_size)
      message(FATAL_ERROR "guidance document ${path} holds a NUL byte or a carriage return: "
                          "save it as UTF-8 text with LF line endings")
    endif()
    set(text_${index} "${text}")
    string(APPEND all_text "${entry}\n${text}")
    math(EXPR index "${index} + 1")
  endforeach()

  set(delimiter "")
  foreach(attempt RANGE 0 999)
    if(attempt EQUAL 0)
      set(candidate "qm")
    else()
      set(candidate "qm${attempt}")
    endif()
    string(FIND "${all_text}" ")${candidate}\"" clash)
    if(clash EQUAL -1)
      set(delimiter "${candidate}")
      break()
    endif()
  endforeach()
  if(delimiter STREQUAL "")
    message(FATAL_ERROR "no raw string delimiter is free in the guidance documents")
  endif()

  # A function, not a macro: a macro would expand "${" and backslashes inside the texts.
  function(qm_raw out value)
    set(${out} "R\"${delimiter}(${value})${delimiter}\"sv" PARENT_SCOPE)
  endfunction()

  set(source "// Generated by engine/agent/guidance.cmake from assets/skills/. Do not edit.\n")
  string(APPEND source "#include \"engine/agent/guidance_documents.h\"\n\n")
  string(APPEND source "namespace qm::agent {\n\n")
  string(APPEND source "using namespace std::string_view_literals;\n\n")
  string(APPEND source "const std::vector<GuidanceDocument>& guidanceDocuments() {\n")
  string(APPEND source "  static const std::vector<GuidanceDocument> documents = {\n")
  set(index 0)
  foreach(entry IN LISTS QM_GUIDANCE_DOCUMENTS)
    qm_guidance_fields("${entry}" doc)
    qm_raw(id "${doc_ID}")
    qm_raw(uri "${doc_URI}")
    qm_raw(title "${doc_TITLE}")
    qm_raw(description "${doc_DESCRIPTION}")
    qm_raw(text "${text_${index}}")
    string(APPEND source "      {${id},\n       ${uri},\n       ${title},\n       ${description},\n")
    string(APPEND source "       ${text}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND source "  };\n  return documents;\n}\n\n}  // namespace qm::agent\n")

  # Rewrite only on a change, so an untouched table does not recompile.
  file(WRITE "${QM_GUIDANCE_OUTPUT}.tmp" "${source}")
  file(COPY_FILE "${QM_GUIDANCE_OUTPUT}.tmp" "${QM_GUIDANCE_OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${QM_GUIDANCE_OUTPUT}.tmp")
  return()
endif()

# Build mode: the generated table, rebuilt whenever a document or this file changes.
set(qm_skills_dir ${PROJECT_SOURCE_DIR}/assets/skills)
set(qm_guidance_source ${CMAKE_CURRENT_BINARY_DIR}/guidance_documents.cpp)
set(qm_guidance_inputs ${CMAKE_CURRENT_LIST_FILE})
foreach(entry IN LISTS QM_GUIDANCE_DOCUMENTS)
  qm_guidance_fields("${entry}" doc)
  list(APPEND qm_guidance_inputs ${qm_skills_dir}/${doc_FILE})
endforeach()
add_custom_command(
  OUTPUT ${qm_guidance_source}
  COMMAND ${CMAKE_COMMAND} -DQM_SKILLS_DIR=${qm_skills_dir} -DQM_GUIDANCE_OUTPUT=${qm_guidance_source}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${qm_guidance_inputs}
  COMMENT "Compiling the guidance documents of assets/skills into the engine"
  VERBATIM)
add_library(qm_engine_agent_guidance STATIC ${qm_guidance_source})
target_include_directories(qm_engine_agent_guidance PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(qm_engine_agent_guidance PUBLIC cxx_std_20)
if(NOT EMSCRIPTEN)
  set_target_properties(qm_engine_agent_guidance PROPERTIES POSITION_INDEPENDENT_CODE ON)

  add_executable(agent_guidance_documents_test ${CMAKE_CURRENT_LIST_DIR}/tests/guidance_documents_test.cpp)
  target_link_libraries(agent_guidance_documents_test PRIVATE qm_engine_agent_guidance GTest::gtest_main)
  target_compile_definitions(agent_guidance_documents_test PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(agent_guidance_documents_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  gtest_discover_tests(agent_guidance_documents_test WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} DISCOVERY_TIMEOUT 30)
endif()
