# Saving a project's agent sessions and starting them again.
target_sources(varnix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SessionsFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentSessionResume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionPersistence.cpp)
