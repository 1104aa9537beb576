// The phases of the soak run: each one sets the simulator's switches through
// its control command for a while, so that the console meets every way a
// cluster can misbehave while an operator keeps working in the page. A phase
// starts from a clean simulator (no fault, every feature, certificates
// accepted) and adds its own switches.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Every switch back to normal.
export const RESET = { clear_faults: true, features: 'all', refuse_certs: false, clear_revoked: true };

// The simulated cluster's size.
export const NODES = 64;

const DROP_ONCE = { route: '*', drop: 'before_reply', times: 8 };
const nodesFrom = (first, state) =>
  Array.from({ length: NODES - first + 1 }, (_, i) => ({ id: first + i, state }));

// The phases with the largest bodies come first, so that the warm-up has
// seen them before the memory is compared, and the two locks come early, so
// that a short run meets them too. `control`: the switches of the
// phase; `actions`: node actions may be started from the page; `lock`: the
// cluster stops accepting the console's certificate, so the console locks
// itself and the operator imports a certificate again once the phase is
// over; `prefer`: the action the operator looks for; `after`: switches that
// end the phase.
export const PHASES = [
  { name: 'calm', control: null, actions: true },
  // Draining the last serving node asks for the second, cluster-stop
  // confirmation.
  { name: 'one node left serving', actions: true, prefer: 'drain',
    control: { nodes: nodesFrom(2, 'down') }, after: { nodes: nodesFrom(1, 'up') } },
  { name: 'oversized bodies', actions: true, control: { faults: [
    { route: 'summary', oversize: true }, { route: 'requests', oversize: true },
    { route: 'events', oversize: true }, { route: 'node_action', oversize: true }] } },
  { name: 'padded bodies (2 MiB)', actions: true,
    control: { faults: [{ route: '*', pad_to: 2 * 1024 * 1024 }] } },
  // A refusal happens in the handshake: connections kept alive between polls
  // are dropped so that the console's next call makes a new one.
  { name: 'certificate refused', lock: true, control: { refuse_certs: true, faults: [DROP_ONCE] } },
  { name: 'slow answers (2.5 s)', control: { faults: [{ route: '*', latency_ms: 2500 }] }, actions: true },
  { name: 'answers after the timeout', actions: true, control: { faults: [
    { route: 'summary', latency_ms: 6000 }, { route: 'events', latency_ms: 6000 },
    { route: 'requests', latency_ms: 6000 }, { route: 'node_metrics', latency_ms: 6000 }] } },
  { name: '503 with an error envelope', actions: true,
    control: { faults: [{ route: '*', status: 503, code: 'unavailable', message: 'maintenance' }] } },
  { name: '500 plain text', actions: true,
    control: { faults: [{ route: '*', status: 500, envelope: false, message: 'internal error' }] } },
  { name: '502 without error object', actions: true,
    control: { faults: [{ route: '*', status: 502, error_object: false }] } },
  { name: 'HTML pages (200)', actions: true, control: { faults: [{ route: '*', html: true }] } },
  { name: 'user revoked', lock: true, control: { revoke: { users: ['operator'] }, faults: [DROP_ONCE] } },
  { name: 'HTML error pages (502)', actions: true,
    control: { faults: [{ route: '*', status: 502, html: true }] } },
  { name: 'malformed data', actions: true, control: { faults: [{ route: '*', malformed: true }] } },
  { name: 'secret field in data', actions: true, control: { faults: [{ route: '*', apikey: true }] } },
  { name: 'dropped before the reply', actions: true,
    control: { faults: [{ route: '*', drop: 'before_reply' }] } },
  { name: 'dropped mid-body', actions: true, control: { faults: [{ route: '*', drop: 'mid_body' }] } },
  { name: 'raw bodies', actions: true, control: { faults: [
    { route: 'summary', body: '{"success": true, "data": {"nodes": "x"}}', content_type: 'application/json' },
    { route: '*', body: '\u0000\u00ff not json', content_type: 'application/octet-stream' }] } },
  { name: 'node actions conflict and lag', actions: true, control: { faults: [
    { route: 'node_action', status: 409, code: 'state_changed', message: 'the node changed', times: 2 },
    { route: 'node_action', latency_ms: 3000 }] } },
  { name: 'node actions refused', actions: true, control: { faults: [
    { route: 'node_action', status: 403, code: 'not_entitled', message: 'no right' }] } },
  { name: 'features removed', actions: true, control: { features: [] } },
  { name: 'some features', actions: true, control: { features: ['actions', 'requests', 'events'] } },
];

// Sends one command to the running simulator.
export async function control(simBin, sim, command) {
  const { stdout } = await run(simBin, ['control', '--state', sim.state, JSON.stringify(command)]);
  return stdout;
}
