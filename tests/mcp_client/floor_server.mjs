// The floor of a tool call: the SDK's own stdio server with one tool that
// does nothing, so that a round trip costs the protocol and the pipes and
// nothing else.
import { McpServer, StdioServerTransport } from './sdk.mjs';

const server = new McpServer({ name: 'floor', version: '1.0.0' });
server.registerTool('noop', { description: 'Does nothing.' }, async () => ({ content: [] }));
await server.connect(new StdioServerTransport());
