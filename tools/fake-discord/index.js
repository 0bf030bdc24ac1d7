// Fakes of the Discord desktop client's local RPC service, of the
// token-exchange service and of the update service, for end-to-end tests,
// browser tests and benchmarks.
export { FakeDiscord, startFakeDiscord } from './lib/fake-discord.js';
export { TokenService, startTokenService } from './lib/token-service.js';
export { UpdateService, startUpdateService } from './lib/update-service.js';
export { startControlServer } from './lib/control-server.js';
export { makeTestCertificates } from './lib/test-certificates.js';
export { DEFAULT_USER, makeMember, makeUser } from './lib/voice-world.js';
export { CHANNEL_EVENTS, RPC_CLOSE, RPC_ERROR } from './lib/protocol.js';
export { WaitTimeout } from './lib/waiters.js';
export { CHAOS_SCENARIOS, serverFrame } from './lib/chaos.js';
export { seededRandom } from './lib/seeded-random.js';
