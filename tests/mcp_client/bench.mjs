// Tool round trips through the protocol's TypeScript SDK client: murl mcp's
// read_messages (peek, empty spool) and send_message to a live agent,
// against the floor, a tool that does nothing in the SDK's own stdio
// server; a ping of murl mcp for context. The four are called in turn, the
// order rotating every round, so that all see the same machine. Also the
// resident memory of an idle `murl mcp`.
//
//   node bench.mjs MURL_EXECUTABLE
//
// BENCH_MCP_CALLS sets the calls per tool (default 400). The kiv home is a
// throwaway directory on /dev/shm when it exists (else KIV_BENCH_DIR or the
// temporary directory), like the C++ benchmarks'.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { childEnv, Client, openSession, StdioClientTransport } from './sdk.mjs';

const murl = process.argv[2];
if (!murl) {
  console.error('usage: node bench.mjs MURL_EXECUTABLE');
  process.exit(2);
}
const calls = Number(process.env.BENCH_MCP_CALLS ?? 400);
const warmup = Math.min(50, calls);
const here = dirname(fileURLToPath(import.meta.url));
const base = process.env.KIV_BENCH_DIR ?? (existsSync('/dev/shm') ? '/dev/shm' : tmpdir());
const home = mkdtempSync(join(base, 'murl-mcp-bench-'));

let listener = null;
const clients = [];
function cleanUp() {
  if (listener && listener.exitCode === null && listener.signalCode === null) listener.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
// Nothing here waits without a bound, but a wedged server must not hold
// `make bench` for ever.
const limit = setTimeout(() => {
  console.error('the MCP benchmark did not finish in 5 minutes');
  cleanUp();
  process.exit(1);
}, 300_000);
limit.unref();

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function startListener(id) {
  listener = spawn(murl, ['listen', id], { env: childEnv(home), stdio: ['ignore', 'ignore', 'pipe'] });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('murl listen did not start in 10 s')), 10_000);
    listener.stderr.on('data', (chunk) => {
      if (String(chunk).includes(`listening as ${id}`)) { clearTimeout(timer); resolve(); }
    });
    listener.once('exit', () => reject(new Error('murl listen ended before it listened')));
  });
}

// A row without a tool name times a ping: the protocol's round trip
// through murl mcp with no tool's work in it.
async function timed(row) {
  const start = process.hrtime.bigint();
  const result = row.name
    ? await row.client.callTool({ name: row.name, arguments: row.args }, undefined, { timeout: 30_000 })
    : await row.client.ping({ timeout: 30_000 });
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.isError) throw new Error(`${row.label}: ${JSON.stringify(result.content)}`);
  return elapsed;
}

try {
  await startListener('bob');
  const alice = await openSession(murl, home, 'alice', 'bench');
  clients.push(alice);
  await sleep(300);
  const idleKiB = residentKiB(alice.pid);
  await alice.client.listTools(undefined, { timeout: 30_000 });

  const floorTransport = new StdioClientTransport({
    command: process.execPath,
    args: [join(here, 'floor_server.mjs')],
    env: childEnv(home),
  });
  const floor = new Client({ name: 'bench', version: '1.0.0' });
  await floor.connect(floorTransport);
  clients.push({ client: floor });
  await floor.listTools(undefined, { timeout: 30_000 });
  const floorKiB = residentKiB(floorTransport.pid);

  const rows = [
    { label: 'floor: SDK stdio server, tool that does nothing', client: floor, name: 'noop', args: {} },
    { label: 'murl mcp read_messages {peek}, empty spool', client: alice.client, name: 'read_messages', args: { peek: true } },
    { label: 'murl mcp send_message to a live agent', client: alice.client, name: 'send_message', args: { to: 'bob', body: 'ping' } },
    { label: 'murl mcp ping (no tool), for context', client: alice.client },
  ];
  for (const row of rows) row.times = [];

  // The first send must be direct, or the agent is not live and the row
  // measures something else.
  const first = await alice.client.callTool({ name: 'send_message', arguments: { to: 'bob', body: 'hello' } });
  if (first.structuredContent?.results?.[0]?.status !== 'sent') {
    throw new Error(`send_message to the listening agent was not sent: ${JSON.stringify(first.structuredContent)}`);
  }
  for (let round = 0; round < warmup + calls; ++round) {
    for (let k = 0; k < rows.length; ++k) {
      const row = rows[(round + k) % rows.length];
      const ms = await timed(row);
      if (round >= warmup) row.times.push(ms);
    }
  }
  const busyKiB = residentKiB(alice.pid);

  const fmt = (ms) => `${ms.toFixed(3)} ms`;
  const floorMedian = percentile([...rows[0].times].sort((a, b) => a - b), 0.5);
  console.log(`MCP tool round trips through the SDK client, ${calls} calls each (median, 90th percentile)`);
  console.log('| call | median | p90 | median / floor |');
  console.log('|---|---|---|---|');
  for (const row of rows) {
    const sorted = [...row.times].sort((a, b) => a - b);
    const median = percentile(sorted, 0.5);
    console.log(`| ${row.label} | ${fmt(median)} | ${fmt(percentile(sorted, 0.9))} | ${(median / floorMedian).toFixed(2)} |`);
  }
  const readRatio = percentile([...rows[1].times].sort((a, b) => a - b), 0.5) / floorMedian;
  console.log(`read_messages / floor: ${readRatio.toFixed(2)} (target <= 2): ${readRatio <= 2 ? 'met' : 'MISSED'}`);
  console.log('');
  console.log('| resident memory (VmRSS) | |');
  console.log('|---|---|');
  console.log(`| murl mcp, idle after initialize | ${(idleKiB / 1024).toFixed(1)} MiB |`);
  console.log(`| murl mcp, after the timed calls | ${(busyKiB / 1024).toFixed(1)} MiB |`);
  console.log(`| the floor server (Node.js), after listing its tools | ${(floorKiB / 1024).toFixed(1)} MiB |`);
} finally {
  for (const { client } of clients) await client.close().catch(() => {});
  cleanUp();
  clearTimeout(limit);
}
