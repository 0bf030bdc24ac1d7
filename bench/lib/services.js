// The outside services the test builds talk to besides Discord and the token
// service, all answering on their fixed loopback ports: crash reports,
// usage telemetry and the update check (no update offered).
import { startFakeCrashReport } from '../../tools/fake-crash-report/index.js';
import { startUpdateService } from '../../tools/fake-discord/index.js';
import { TLS_DIR } from '../../tests/e2e/lib/discord-fakes.js';
import { startTelemetryIngest } from '../../tests/e2e/lib/telemetry-ingest.js';

export const CRASH_PORT = Number(process.env.QUILLVANE_TEST_CRASH_PORT || 47444);
const UPDATE_PORT = Number(process.env.QUILLVANE_TEST_UPDATE_PORT || 47445);

// {crash, telemetry, update, requests(), close()}; requests() counts what each has been asked so far.
export async function startServices() {
  const started = [];
  try {
    const crash = await startFakeCrashReport({ port: CRASH_PORT });
    started.push(crash);
    const telemetry = await startTelemetryIngest();
    started.push(telemetry);
    const update = await startUpdateService({ port: UPDATE_PORT, certDir: TLS_DIR });
    started.push(update);
    return {
      crash,
      telemetry,
      update,
      requests: () => ({
        crash: crash.requests().length,
        telemetry: telemetry.uploads().length,
        update: update.requests().length,
      }),
      close: () => Promise.allSettled(started.map((service) => service.close())),
    };
  } catch (error) {
    await Promise.allSettled(started.map((service) => service.close()));
    throw error;
  }
}

// What each service was asked between two readings of requests(), as text.
export const describeRequests = (before, after) =>
  Object.keys(after)
    .map((name) => `${name} ${after[name] - before[name]}`)
    .join(', ');
