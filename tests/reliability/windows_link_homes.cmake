# Lays out kiv homes whose perches, markers and session cache are symbolic
# links to files and directories outside the home, for the Windows tests
# under Wine: Wine shows a link made on the Linux side as a link, but makes
# none itself. Each case is a directory DIR/<case> holding the home `kiv`
# and the `outside` that its links point to; every link is relative, so the
# layout means the same from either side.
#   cmake -DDIR=<dir> -P windows_link_homes.cmake
file(REMOVE_RECURSE "${DIR}")

function(outside_file case name content)
  file(WRITE "${DIR}/${case}/outside/${name}" "${content}")
endfunction()

function(link case target name)
  get_filename_component(parent "${DIR}/${case}/kiv/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${target}" "${DIR}/${case}/kiv/${name}" SYMBOLIC)
endfunction()

# stop-one, stop-all: a perch that is a link to a directory outside.
foreach(case stop-one stop-all)
  outside_file(${case} "perch/keep.txt" "kept")
  outside_file(${case} "perch/inbox/a.msg" "kept")
  link(${case} "../../outside/perch" "murlery/agent")
endforeach()

# agent-perch: the same, for an agent that would read or write its perch.
outside_file(agent-perch "perch/keep.txt" "kept")
link(agent-perch "../../outside/perch" "murlery/agent")

# markers: a perch of its own (with a record that keeps it on stop) whose
# markers and inbox are links to files and a directory outside.
file(WRITE "${DIR}/markers/kiv/murlery/agent/info.json"
  "{\"murl_id\":\"m\",\"started\":\"s\",\"mode\":\"x\",\"pid\":\"none\",\"session_id\":\"q\",\"state\":\"listener\"}")
foreach(marker ready poison .idle-ready .has-messages)
  outside_file(markers "${marker}" "kept")
  link(markers "../../../outside/${marker}" "murlery/agent/${marker}")
endforeach()
outside_file(markers "inbox/a.msg" "kept")
link(markers "../../../outside/inbox" "murlery/agent/inbox")

# session-cache: the murlery's .session-cache is a link to a file outside.
outside_file(session-cache "cache" "k\tghost\nk\tother\n")
link(session-cache "../../outside/cache" "murlery/.session-cache")

# doctor: a stale perch (ready, no record) whose ready marker, and a dead
# wrapper's pid file, are links to files outside.
outside_file(doctor "ready" "kept")
link(doctor "../../../outside/ready" "murlery/stale/ready")
outside_file(doctor "pid" "4000000000")
link(doctor "../../outside/pid" "status/.tessel-wrapper-1.pid")

# dangling-markers: markers of a perch that a stop keeps, linked to names
# outside where nothing stands.
file(MAKE_DIRECTORY "${DIR}/dangling-markers/outside")
file(WRITE "${DIR}/dangling-markers/kiv/murlery/agent/info.json"
  "{\"murl_id\":\"m\",\"started\":\"s\",\"mode\":\"x\",\"pid\":\"none\",\"session_id\":\"q\",\"state\":\"listener\"}")
link(dangling-markers "../../../outside/poison" "murlery/agent/poison")
link(dangling-markers "../../../outside/has-messages" "murlery/agent/.has-messages")

# stray: named pipes at the names the core reads or writes (the info.json,
# poison and .has-messages of a perch online by its ready marker, a
# wrapper's pid file, the session cache), which Windows cannot make in a
# directory, and a perch whose info.json is a link to an endless device.
find_program(MKFIFO mkfifo REQUIRED)
foreach(name murlery/piped/info.json murlery/piped/poison murlery/piped/.has-messages
             status/.tessel-wrapper-1.pid murlery/.session-cache)
  get_filename_component(parent "${DIR}/stray/kiv/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  execute_process(COMMAND ${MKFIFO} "${DIR}/stray/kiv/${name}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(WRITE "${DIR}/stray/kiv/murlery/piped/ready" "")
file(MAKE_DIRECTORY "${DIR}/stray/outside")
link(stray "/dev/zero" "murlery/endless/info.json")
