# The session model: sessions and their manager, providers, launch, binary resolution, the
# orchestrator notice seam. No widgets: views attach to it from ui/.
target_sources(varnix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AgentBinaryResolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClaudeLiveSessionProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewTabMenuEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrchestratorNotify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionLaunch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionNamer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionState.cpp)
