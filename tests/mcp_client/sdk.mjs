// The SDK's pieces that the test and the benchmark use, loaded only after a
// check that scripts/install-mcp-client.sh has been run: without it a bare
// module-not-found error would not say what to do.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json'))) {
  console.error(
    `${join(here, 'node_modules')} is missing: run scripts/install-mcp-client.sh ` +
      '(make deps and make test run it)');
  process.exit(1);
}

export const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
export const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
export const { McpServer } = await import('@modelcontextprotocol/sdk/server/mcp.js');
export const { StdioServerTransport } = await import('@modelcontextprotocol/sdk/server/stdio.js');
export const { ResourceUpdatedNotificationSchema } = await import('@modelcontextprotocol/sdk/types.js');

// The environment of a child murl: this process's own (sanitizer options
// pass through) on the given home, with no agent id of its own.
export function childEnv(home) {
  const env = { ...process.env, KIV_HOME: home };
  delete env.MURL;
  delete env.LIVE;
  return env;
}

// One `murl mcp` session through the SDK's client. Its standard error is
// kept, so that a sanitizer's report or a crash fails the run, and its exit
// status is noted when its input ends.
export async function openSession(murl, home, id, name = 'sdk-client') {
  const transport = new StdioClientTransport({
    command: murl,
    args: ['mcp', '--id', id],
    env: childEnv(home),
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  const pid = transport.pid;
  // The transport keeps its child private and forgets it on close; the exit
  // status is worth the look, since a server must end cleanly with its input.
  const child = transport._process;
  const exited = new Promise((resolve) => {
    if (!child) resolve({ code: null, signal: null, unknown: true });
    else child.once('exit', (code, signal) => resolve({ code, signal }));
  });
  return {
    id, client, transport, pid,
    stderr: () => stderr,
    async close() {
      await client.close();
      return exited;
    },
  };
}
