// Placeholder until the simulated bench lands.
extern "C" int quillon_sim_placeholder() { return 0; }
