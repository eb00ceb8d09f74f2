# A node whose catalog is one notify resource: a run of the agent and the
# server with nothing of the module's, beside which the figures put the
# module's share of a run.
node /^bare-/ {
  notify { 'bare': }
}
