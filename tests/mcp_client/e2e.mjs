// `murl mcp` end to end, driven by the protocol's own TypeScript SDK client:
// two agents' sessions on a throwaway kiv home exchange mail through every
// tool, a wait woken by a send, a ring answered by the other session, the
// inbox resource's notification, and mail that waits while a session is
// closed.
//
//   node e2e.mjs MURL_EXECUTABLE
//
// KIV_HOME is always a fresh temporary directory made here, whatever the
// environment says. Every wait is bounded; the whole run is cut off at
// RUN_LIMIT_MS.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';

import { childEnv, openSession, ResourceUpdatedNotificationSchema } from './sdk.mjs';

const RUN_LIMIT_MS = 50_000;
// A bound for any call, far above its cost so that only a hang trips it,
// and above the 10 s that the waits and rings below are given, so that a
// wait that is never woken fails on what it returned.
const CALL_MS = 15_000;
const TOOLS = ['whoami', 'list_agents', 'send_message', 'read_messages', 'wait_for_messages', 'ring'];

const murl = process.argv[2];
if (!murl) {
  console.error('usage: node e2e.mjs MURL_EXECUTABLE');
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), 'murl-mcp-sdk-'));
const sessions = [];
let listener = null;
function stopListener() {
  if (listener && listener.exitCode === null && listener.signalCode === null) listener.kill('SIGTERM');
  listener = null;
}
const watchdog = setTimeout(() => {
  console.error(`not finished within ${RUN_LIMIT_MS / 1000} s`);
  report();
  stopListener();
  rmSync(home, { recursive: true, force: true });
  process.exit(1);
}, RUN_LIMIT_MS);
watchdog.unref();

function report() {
  for (const session of sessions) {
    const text = session.stderr().trim();
    if (text) console.error(`--- standard error of murl mcp --id ${session.id}:\n${text}`);
  }
}

async function open(id) {
  const session = await openSession(murl, home, id, `e2e-${id}`);
  sessions.push(session);
  return session;
}

// A successful tool call: its structured content, after checking that the
// text block carries the same JSON. The SDK has already checked it against
// the tool's output schema, since the session listed its tools first.
async function call(session, name, args = {}, options = {}) {
  const result = await session.client.callTool({ name, arguments: args }, undefined,
                                              { timeout: CALL_MS, ...options });
  assert.equal(result.isError, false, `${name} failed: ${JSON.stringify(result.content)}`);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

async function failingCall(session, name, args) {
  const result = await session.client.callTool({ name, arguments: args }, undefined,
                                              { timeout: CALL_MS });
  assert.equal(result.isError, true, `${name} ${JSON.stringify(args)} should fail`);
  assert.equal(result.structuredContent, undefined);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// A target whose server runs is its listener: the message goes direct.
function assertRoute(result, target) {
  assert.deepEqual(result, { target, status: 'sent', queued: false, via: 'direct' });
}

function assertMessage(message, from, body) {
  assert.equal(message.from, from);
  assert.equal(message.body, body);
  assert.equal(typeof message.received_at, 'number');
  if (message.via === 'spool') assert.equal(typeof message.spool_id, 'number');
}

// The first notification the handler sees, or a failure after `ms`.
function nextNotification(client, schema, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${schema.shape.method.value} in ${ms} ms`)), ms);
    client.setNotificationHandler(schema, (notification) => {
      clearTimeout(timer);
      resolve(notification);
    });
  });
}

const steps = [];
function step(name, body) { steps.push({ name, body }); }

let alice, bob, carol, carolWait, carolProgress = [];

step('initialize names the server and lists all six tools with both schemas', async () => {
  alice = await open('alice');
  bob = await open('bob');
  for (const session of [alice, bob]) {
    assert.equal(session.client.getServerVersion().name, 'murl');
    const capabilities = session.client.getServerCapabilities();
    assert.ok(capabilities.tools);
    assert.equal(capabilities.resources?.subscribe, true);
    assert.match(session.client.getInstructions() ?? '', new RegExp(session.id));
    const { tools } = await session.client.listTools(undefined, { timeout: CALL_MS });
    assert.deepEqual(tools.map((tool) => tool.name).sort(), [...TOOLS].sort());
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(tool.outputSchema?.type, 'object', tool.name);
      assert.ok(tool.description, tool.name);
    }
  }
});

step('a third session starts a 6 s wait with a progress token', async () => {
  // Runs beside the steps below and is collected at the end, so its five
  // seconds cost the run nothing.
  carol = await open('carol');
  await carol.client.listTools(undefined, { timeout: CALL_MS });
  carolWait = call(carol, 'wait_for_messages', { timeout_seconds: 6 }, {
    onprogress: (progress) => carolProgress.push(progress),
  });
});

step('whoami and list_agents', async () => {
  const me = await call(alice, 'whoami');
  assert.equal(me.murl_id, 'alice');
  assert.equal(typeof me.is_live, 'boolean');

  // Every running server is its agent's listener: online and live.
  const all = await call(alice, 'list_agents');
  assert.deepEqual(all.online.map((perch) => [perch.id, perch.state, perch.is_live]).sort(),
                   [['alice', 'live', true], ['bob', 'live', true], ['carol', 'live', true]]);
  assert.deepEqual(all.offline, []);
  const online = await call(alice, 'list_agents', { online_only: true });
  assert.deepEqual(online.offline, []);
  assert.deepEqual(online.online.map((perch) => perch.id).sort(),
                   all.online.map((perch) => perch.id).sort());
});

step('a send wakes a wait that started before it', async () => {
  const waiting = call(alice, 'wait_for_messages', { timeout_seconds: 10 });
  // Long enough for the request to reach the server and the wait to begin;
  // were it not begun, the test would still pass, only proving less.
  await sleep(400);
  const sent = await call(bob, 'send_message', { to: 'alice', body: '  lunch at noon?  ' });
  assert.equal(sent.results.length, 1);
  assertRoute(sent.results[0], 'alice');
  const { messages } = await waiting;
  assert.equal(messages.length, 1, 'the wait ended without the message');
  assertMessage(messages[0], 'bob', 'lunch at noon?');
  // Taken by the wait: nothing is left.
  assert.deepEqual((await call(alice, 'read_messages')).messages, []);
});

step('send_message to a list, verbatim; read_messages with peek and limit', async () => {
  const code = '  if (x) {\n    y();\n  }\n';
  const sent = await call(alice, 'send_message', { to: ['bob', 'carol-nobody', 'bob'], body: code, verbatim: true });
  assert.equal(sent.results.length, 3);
  assertRoute(sent.results[0], 'bob');
  assert.deepEqual(sent.results[1], { target: 'carol-nobody', status: 'no_perch', queued: false, via: null });
  assertRoute(sent.results[2], 'bob');

  const peeked = await call(bob, 'read_messages', { peek: true, limit: 1 });
  assert.equal(peeked.messages.length, 1);
  assertMessage(peeked.messages[0], 'alice', code);
  const read = await call(bob, 'read_messages', { limit: 5 });
  assert.equal(read.messages.length, 2, 'peek must leave the messages unread');
  for (const message of read.messages) assertMessage(message, 'alice', code);
  assert.deepEqual((await call(bob, 'read_messages', { peek: true })).messages, []);
});

step('tool errors are results with isError, not protocol errors', async () => {
  const cases = [
    ['send_message', { to: 'nobody-here', body: 'hi' }, /nobody-here/],
    ['send_message', { to: 'bob', body: '   ' }, /empty/],
    ['read_messages', { limit: 0 }, /limit/],
    ['wait_for_messages', { timeout_seconds: -1 }, /timeout_seconds/],
    ['whoami', { extra: 1 }, /extra/],
    ['ring', { body: 'no one to ask' }, /to/],
  ];
  for (const [name, args, pattern] of cases) {
    assert.match(await failingCall(alice, name, args), pattern, `${name} ${JSON.stringify(args)}`);
  }
});

step('a ring is answered by the other session', async () => {
  const question = call(bob, 'wait_for_messages', { timeout_seconds: 10 });
  await sleep(400);
  const ring = call(alice, 'ring', { to: 'bob', body: 'is the build green?', timeout_seconds: 10 });
  const asked = await question;
  assert.equal(asked.messages.length, 1);
  assertMessage(asked.messages[0], 'alice', 'is the build green?');
  const answer = await call(bob, 'send_message', { to: 'alice', body: 'yes, all passed' });
  assertRoute(answer.results[0], 'alice');

  const outcome = await ring;
  assert.deepEqual(outcome, { target: 'bob', status: 'sent_and_replied', reply: 'yes, all passed' });
  assert.deepEqual((await call(alice, 'read_messages')).messages, [], 'the reply was taken by the ring');
});

step('a ring to an agent that listens comes back with its answer', async () => {
  // The same through the command line: dave is `murl listen`, and his
  // answer goes out with `murl send`.
  listener = spawn(murl, ['listen', '--json', 'dave'], { env: childEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = createInterface({ input: listener.stdout });
  const nextLine = () => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('murl listen printed nothing in 10 s')), 10_000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
  });
  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('murl listen did not start in 10 s')), 10_000);
    listener.stderr.on('data', (chunk) => {
      if (String(chunk).includes('listening as dave')) { clearTimeout(timer); resolve(); }
    });
  });
  await listening;
  const printed = nextLine();
  const ring = call(alice, 'ring', { to: 'dave', body: 'ship it?', timeout_seconds: 10 });
  const question = JSON.parse(await printed);
  assert.deepEqual([question.from, question.body], ['alice', 'ship it?']);
  const answered = spawnSync(murl, ['send', '--from', 'dave', 'alice', 'ship it'],
                             { env: childEnv(home), encoding: 'utf8', timeout: 10_000 });
  assert.equal(answered.status, 0, answered.stderr);
  assert.deepEqual(await ring, { target: 'dave', status: 'sent_and_replied', reply: 'ship it' });
  assert.deepEqual((await call(alice, 'read_messages')).messages, [], 'the reply was taken by the ring');
  stopListener();
});

step('a subscriber to murl://inbox hears of new mail', async () => {
  const { resources } = await alice.client.listResources(undefined, { timeout: CALL_MS });
  assert.ok(resources.some((resource) => resource.uri === 'murl://inbox'));
  await alice.client.subscribeResource({ uri: 'murl://inbox' }, { timeout: CALL_MS });
  const updated = nextNotification(alice.client, ResourceUpdatedNotificationSchema, 10_000);
  await call(bob, 'send_message', { to: 'alice', body: 'ping' });
  assert.equal((await updated).params.uri, 'murl://inbox');

  const read = await alice.client.readResource({ uri: 'murl://inbox' }, { timeout: CALL_MS });
  assert.equal(read.contents.length, 1);
  assert.equal(read.contents[0].uri, 'murl://inbox');
  assert.deepEqual(JSON.parse(read.contents[0].text), { unread: 1, senders: ['bob'] });
  assert.equal((await call(alice, 'read_messages')).messages.length, 1);
  await alice.client.unsubscribeResource({ uri: 'murl://inbox' }, { timeout: CALL_MS });
});

step('mail to a closed session waits for it and is read when it comes back', async () => {
  const exit = await alice.close();
  assert.deepEqual([exit.code, exit.signal], [0, null], 'murl mcp must end cleanly with its input');
  const sent = await call(bob, 'send_message', { to: 'alice', body: 'while you were out' });
  assert.deepEqual(sent.results[0], { target: 'alice', status: 'queued', queued: true, via: 'spool' });
  // Her record stays behind: offline, with the one message waiting.
  const listed = await call(bob, 'list_agents');
  assert.ok(!listed.online.some((perch) => perch.id === 'alice'));
  assert.deepEqual(listed.offline.filter((perch) => perch.id === 'alice').map((perch) => perch.pending), [1]);

  alice = await open('alice');
  await alice.client.listTools(undefined, { timeout: CALL_MS });
  const { messages } = await call(alice, 'read_messages');
  assert.equal(messages.length, 1);
  assertMessage(messages[0], 'bob', 'while you were out');
  assert.equal(messages[0].via, 'spool');
});

step('a cancelled wait ends and the session goes on', async () => {
  const abort = new AbortController();
  const waiting = alice.client.callTool({ name: 'wait_for_messages', arguments: { timeout_seconds: 40 } },
                                        undefined, { signal: abort.signal, timeout: 45_000 });
  await sleep(300);
  abort.abort('no longer needed');
  await assert.rejects(waiting);
  // The server must have left the wait: a call after it comes back well
  // before the wait's own 40 s would have run out.
  assert.equal((await call(alice, 'whoami', {}, { timeout: 10_000 })).murl_id, 'alice');
});

step('the waiting session heard progress with its token', async () => {
  const { messages } = await carolWait;
  assert.deepEqual(messages, []);
  assert.ok(carolProgress.length >= 1, 'no progress notification in a 6 s wait');
  assert.ok(carolProgress[0].progress >= 4, JSON.stringify(carolProgress[0]));
  assert.equal(carolProgress[0].total, 6);
});

step('every server ends cleanly, with nothing on standard error but its notices', async () => {
  for (const session of [alice, bob, carol]) {
    const exit = await session.close();
    assert.deepEqual([exit.code, exit.signal], [0, null], `murl mcp --id ${session.id}`);
  }
  for (const session of sessions) {
    assert.doesNotMatch(session.stderr(), /Sanitizer|runtime error|Assertion/, session.id);
  }
});

let passed = 0;
let failed = 0;
try {
  for (const { name, body } of steps) {
    try {
      await body();
      ++passed;
      console.log(`ok    ${name}`);
    } catch (error) {
      ++failed;
      console.log(`FAIL  ${name}`);
      console.error(error);
      break;  // the steps build on one another
    }
  }
} finally {
  if (failed) report();
  stopListener();
  for (const session of sessions) await session.client.close().catch(() => {});
  rmSync(home, { recursive: true, force: true });
  clearTimeout(watchdog);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
