varnix_test(test_sessions_file SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionsFileTest.cpp)
varnix_test(test_session_resume SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AgentSessionResumeTest.cpp)
varnix_test(test_session_persistence TIMEOUT 300 SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionPersistenceTest.cpp)
varnix_test(test_session_persistence_end_to_end TIMEOUT 300 SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionPersistenceEndToEndTest.cpp)
